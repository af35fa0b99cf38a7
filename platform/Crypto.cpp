/*
 * Wraps OpenSSL for hashing, random bytes and wiping memory. The one-call hash functions run a
 * Sha256 object through update and finish, and its failed flag carries an error from one step to
 * the next, so checking the final result is enough.
 */
#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <mutex>

namespace brisel::orvolite::platform
{

// Kept out of the header so that its users need no OpenSSL includes; the destructor frees the
// context, and EVP_MD_CTX_free accepts null.
struct Sha256::Context
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free (md); }
};

Sha256::Sha256() : context (std::make_unique<Context>())
{
    // A failed allocation is tested first, so a null context never reaches OpenSSL.
    failed = context->md == nullptr || EVP_DigestInit_ex (context->md, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

bool Sha256::update (const void* data, size_t numBytes)
{
    if (failed)
        return false;

    if (numBytes > 0 && EVP_DigestUpdate (context->md, data, numBytes) != 1)
        failed = true;

    return ! failed;
}

juce::MemoryBlock Sha256::finish()
{
    if (failed)
        return {};

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (EVP_DigestFinal_ex (context->md, digest, &length) != 1 || length != 32)
    {
        failed = true;
        return {};
    }

    // Reusing the flag makes a later update() return false and a second finish() return an empty
    // block.
    failed = true; // a context is finished once
    return juce::MemoryBlock (digest, length);
}

juce::String Sha256::finishHex()
{
    const auto digest = finish();
    return digest.isEmpty() ? juce::String() : toHex (digest.getData(), digest.getSize());
}

juce::MemoryBlock sha256 (const void* data, size_t numBytes)
{
    Sha256 hash;
    hash.update (data, numBytes);
    return hash.finish();
}

juce::String sha256Hex (const void* data, size_t numBytes)
{
    Sha256 hash;
    hash.update (data, numBytes);
    return hash.finishHex();
}

juce::String toHex (const void* data, size_t numBytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    juce::String text;
    text.preallocateBytes (numBytes * 2 + 1);

    auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < numBytes; ++i)
    {
        // High half first: byte 0x3f becomes "3f".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }

    return text;
}

namespace
{
    std::mutex randomLock;
    std::function<bool (void*, size_t)>& testSource()
    {
        static std::function<bool (void*, size_t)> source;
        return source;
    }
} // namespace

bool randomBytes (void* destination, size_t numBytes)
{
    {
        // The lock is held while a test source runs, so that source must not call
        // setRandomSourceForTesting. It is released before OpenSSL is asked.
        const std::lock_guard<std::mutex> guard (randomLock);

        if (auto& source = testSource())
            return source (destination, numBytes);
    }

    if (numBytes == 0)
        return true;

    // RAND_bytes takes an int, so a larger size would be cut by the cast.
    if (numBytes > static_cast<size_t> (std::numeric_limits<int>::max()))
        return false;

    return RAND_bytes (static_cast<unsigned char*> (destination), static_cast<int> (numBytes)) == 1;
}

void setRandomSourceForTesting (std::function<bool (void*, size_t)> source)
{
    const std::lock_guard<std::mutex> guard (randomLock);
    testSource() = std::move (source);
}

void wipe (void* data, size_t numBytes)
{
    // OPENSSL_cleanse is used because a plain memset before a free may be optimised away.
    if (data != nullptr && numBytes > 0)
        OPENSSL_cleanse (data, numBytes);
}

} // namespace brisel::orvolite::platform
