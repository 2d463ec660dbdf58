#pragma once
// The places where outside bytes enter the station, each as one function
// over a byte buffer. The libFuzzer harnesses call them, and the replay test
// runs every kept input through the same functions in the ordinary build.
// A target aborts when an input breaks a property it checks (beyond not
// crashing), so that the fuzzer keeps that input.

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzTarget {
    const char* name;
    void (*run)(const std::uint8_t* data, std::size_t size);
};

const std::vector<FuzzTarget>& FuzzTargets();
const FuzzTarget* FindFuzzTarget(const char* name);
