/*
 * Checks the frame codec end to end. TethFrame turns a message type and its fields into bytes, and
 * TethFrameReader rebuilds messages from bytes that arrive in arbitrary pieces, answering Message,
 * NeedMore or Error. The first test joins several frames and feeds them back in different chunk
 * sizes. The second checks the size limit both when a frame is built and when only a header has
 * come in.
 */
#include "support/LinkPair.h"

#include "link/TethWire.h"

#include <gtest/gtest.h>

TEST(TethWire, FramesSurviveAnyChunking)
{
    const QList<TethMessage> sent{
        {TethMsg::Ping, {}},
        {TethMsg::Resource, {"{A}", "{B}", "B", "{A}#21#", QByteArray(2504, '\0')}},
        {TethMsg::Resource, {"{A}", "{B}", "S", "", QByteArray()}}, // empty fields are fields
        {TethMsg::Disconnect, {"x", "y"}},
    };
    QByteArray stream;
    for (const TethMessage& m : sent)
        stream += TethFrame(m.type, m.fields);
    // Chunk size 1 splits every header and field. The last size delivers the whole stream in one
    // Append, so several messages come out of one call.
    for (const int chunk : {1, 3, 4, 5, 1000, int(stream.size())}) {
        SCOPED_TRACE(chunk);
        TethFrameReader reader;
        QList<TethMessage> got;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.Append(stream.mid(at, chunk));
            TethMessage m;
            QString error;
            TethFrameReader::Result r;
            while ((r = reader.Next(m, error)) == TethFrameReader::Result::Message)
                got << m;
            // Each chunk is drained until NeedMore. An Error stops this chunk size and prints the
            // reader's message.
            ASSERT_EQ(r, TethFrameReader::Result::NeedMore) << qPrintable(error);
        }
        ASSERT_EQ(got.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(got[i].type, sent[i].type);
            EXPECT_EQ(got[i].fields, sent[i].fields);
        }
        // After the last frame, no bytes may be left over in the reader.
        EXPECT_FALSE(reader.HasPartial());
    }
}

TEST(TethWire, OversizedIsRefusedBeforeItArrives)
{
    // The largest body that fits, and one byte more.
    const QByteArray fits(kTethMaxFrame - 1 - 4, 'x');
    // A one-field Resource frame is expected to carry five bytes besides its body, so this is the
    // largest body accepted. For one byte more, TethFrame returns an empty array.
    EXPECT_FALSE(TethFrame(TethMsg::Resource, {fits}).isEmpty());
    EXPECT_TRUE(TethFrame(TethMsg::Resource, {fits + 'x'}).isEmpty());

    TethFrameReader reader;
    reader.Append(QByteArray::fromHex("00010001")); // only the header of a 64 KB + 1 frame
    TethMessage m;
    QString error;
    // The reader refuses from the header alone, without waiting for the body.
    EXPECT_EQ(reader.Next(m, error), TethFrameReader::Result::Error);
    EXPECT_TRUE(error.contains("oversized"));
}
