/*
 * Declares the chip-driver receive harnesses and three more entry points, each taking a byte
 * buffer and its size, the same shape as every target in the table.
 */
#pragma once
// The fuzz entry points kept outside FuzzTargets.cpp, listed in its table.

#include <cstddef>
#include <cstdint>

void SiReceive(const std::uint8_t* data, std::size_t size);
void EmitReceive250(const std::uint8_t* data, std::size_t size);
void EmitReceiveMtr(const std::uint8_t* data, std::size_t size);
void EmitReceiveEcu(const std::uint8_t* data, std::size_t size);
void EmitReceiveEtr(const std::uint8_t* data, std::size_t size);

void DiscoveryDatagrams(const std::uint8_t* data, std::size_t size);
void PairingExchange(const std::uint8_t* data, std::size_t size);
void ServerAnswers(const std::uint8_t* data, std::size_t size);
