#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

namespace brisel::orvolite::platform
{

/** Incremental SHA-256 on OpenSSL's EVP interface. Any failure makes finish() give an empty text. */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    /** Feeds bytes; returns false once hashing has failed. */
    bool update (const void* data, size_t numBytes);

    /** The 32-byte digest, or an empty block when hashing failed. Call once. */
    juce::MemoryBlock finish();

    /** The digest as 64 lower-case hexadecimal characters, or empty on failure. Call once. */
    juce::String finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (Sha256)
};

/** SHA-256 of a block of bytes as 64 lower-case hexadecimal characters; empty on failure. */
juce::String sha256Hex (const void* data, size_t numBytes);
juce::MemoryBlock sha256 (const void* data, size_t numBytes);

/** Lower-case hexadecimal text of bytes. */
juce::String toHex (const void* data, size_t numBytes);

/** Fills the buffer with cryptographically strong random bytes; false when the source failed.
    Never use juce::Random for secrets. */
bool randomBytes (void* destination, size_t numBytes);

/** Tests may replace the random source (return false to simulate a failing source).
    Pass an empty function to restore the real one. */
void setRandomSourceForTesting (std::function<bool (void*, size_t)> source);

/** Overwrites memory that held a secret in a way the compiler keeps. */
void wipe (void* data, size_t numBytes);

} // namespace brisel::orvolite::platform
