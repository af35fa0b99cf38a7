/*
 * Seals small secrets with AES-256-GCM under a random key kept in a private file of the user. Each
 * protect or unprotect call loads that key afresh, making one when there is none, and wipes its
 * copy afterwards. The machine and user ids are authenticated with the data but not stored in it,
 * so a seal opens only where the key and both ids are the same. One process-wide store is built on
 * demand behind a mutex and can be exchanged.
 */
#include "platform/ProtectedStore.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace brisel::orvolite::platform
{

namespace
{
    // Sealed layout: magic + version, nonce, ciphertext, tag.
    static constexpr char magic[] = { 'B', 'R', 'S', 'L', 'P', 'S', 1 };
    static constexpr size_t magicSize = sizeof (magic);
    static constexpr size_t nonceSize = 12;  // 96 bits, the size GCM is made for
    static constexpr size_t tagSize = 16;
    static constexpr size_t keySize = 32;    // AES-256
    // 7 + 12 + 16 = 35 bytes, which is also the size of a sealed empty block.
    static constexpr size_t overhead = magicSize + nonceSize + tagSize;

    using Key = std::array<unsigned char, keySize>;

    /** Holds the key for one operation and wipes it on every way out. */
    struct ScopedKey
    {
        Key bytes {};
        ~ScopedKey() { wipe (bytes.data(), bytes.size()); }
    };

    // Frees the context on each early return. Creation may fail and leave ctx null, so users test
    // it first; freeing null does nothing.
    struct CipherContext
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ~CipherContext() { EVP_CIPHER_CTX_free (ctx); }
    };

    bool readExactly (int fd, void* destination, size_t size)
    {
        auto* bytes = static_cast<char*> (destination);

        while (size > 0)
        {
            const auto got = ::read (fd, bytes, size);

            if (got < 0 && errno == EINTR)
                continue;

            // A result of 0 is the end of the file; coming before size bytes were read, it is a
            // failure like any error.
            if (got <= 0)
                return false;

            bytes += got;
            size -= static_cast<size_t> (got);
        }

        return true;
    }

    enum class KeyRead { ok, missing, refused };

    /** A key file is trusted only when it is ours, a plain file, readable by us alone and of the right size. */
    KeyRead readKeyFile (const juce::File& file, Key& key)
    {
        // O_NOFOLLOW makes the open fail on a symbolic link, which then counts as refused. Only
        // ENOENT means missing, the one case where a key is made without moving anything aside.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            return errno == ENOENT ? KeyRead::missing : KeyRead::refused;

        struct stat info;
        // Asked of the open descriptor rather than the path, so the file checked is the file read.
        // Mode 0600 passes, as 0600 & 077 is 0; 0640 leaves 040 and is refused.
        const auto trusted = ::fstat (fd, &info) == 0
                          && S_ISREG (info.st_mode)
                          && info.st_uid == ::geteuid()
                          && (info.st_mode & 077) == 0
                          && info.st_size == static_cast<off_t> (keySize);

        const auto ok = trusted && readExactly (fd, key.data(), key.size());
        ::close (fd);
        return ok ? KeyRead::ok : KeyRead::refused;
    }

    bool makeKeyFolder (const juce::File& folder)
    {
        // Only the last folder is made private; missing parents above it get the default mode.
        return createFolders (folder.getParentDirectory()) && createFolders (folder, 0700);
    }

    /** Writes a new key under a name of its own and links it into place, so a key file never exists
        half-written; when another process got there first, its key is the one read. */
    KeyRead createKeyFile (const juce::File& file, Key& key)
    {
        if (! randomBytes (key.data(), key.size()))
            return KeyRead::refused;

        unsigned char unique[8];
        if (! randomBytes (unique, sizeof (unique)))
            return KeyRead::refused;

        const auto temporary = file.getSiblingFile ("." + file.getFileName() + "." + toHex (unique, sizeof (unique)));
        const auto temporaryPath = temporary.getFullPathName().toStdString();
        // O_EXCL refuses a name already in use, and 0600 gives the file the mode readKeyFile
        // demands.
        const auto fd = ::open (temporaryPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0)
            return KeyRead::refused;

        // Flushed before the link below, so the final name does not appear ahead of the key's
        // bytes.
        auto written = writeAllToDescriptor (fd, key.data(), key.size()) && ::fsync (fd) == 0;
        // close comes first in the expression, so the descriptor is released even when writing
        // failed.
        written = (::close (fd) == 0) && written;

        // link fails with EEXIST where rename would replace the file; replacing it would lose a
        // key that another process may already have sealed with.
        const auto linked = written && ::link (temporaryPath.c_str(), file.getFullPathName().toRawUTF8()) == 0;
        // errno is read here because the unlink that follows may change it. That unlink drops only
        // the temporary name; a linked key file stays.
        const auto lostRace = written && ! linked && errno == EEXIST;
        ::unlink (temporaryPath.c_str());

        if (linked)
            return KeyRead::ok;

        // This key was never put in place, so it must not be used. After a lost race the same
        // buffer takes the winner's key, under the full checks of readKeyFile.
        wipe (key.data(), key.size());
        return lostRace ? readKeyFile (file, key) : KeyRead::refused;
    }

    /** An untrusted key (a link, another owner, readable by others, the wrong size) is renamed, never
        followed or deleted, so a new key can be made: what the old one sealed is lost either way, and
        refusing for ever would keep the user from ever staying signed in again. */
    bool moveAside (const juce::File& file)
    {
        unsigned char unique[4];
        if (! randomBytes (unique, sizeof (unique)))
            return false;

        // The random part keeps two files moved aside in the same second apart, as rename would
        // replace the earlier one.
        const auto aside = file.getSiblingFile (file.getFileName() + ".refused-"
                                                + juce::String (juce::Time::currentTimeMillis() / 1000) + "-"
                                                + toHex (unique, sizeof (unique)));

        if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        {
            juce::Logger::writeToLog ("[Auth] session key refused and could not be moved aside");
            return false;
        }

        juce::Logger::writeToLog ("[Auth] session key refused (not a private file of ours), moved aside as "
                                  + aside.getFileName() + "; a new key is made");
        return true;
    }

    juce::String firstLineOf (const juce::File& file)
    {
        return file.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();
    }

    // Empty when neither file can be read.
    juce::String machineId()
    {
        const auto id = firstLineOf (juce::File ("/etc/machine-id"));
        return id.isNotEmpty() ? id : firstLineOf (juce::File ("/var/lib/dbus/machine-id"));
    }

    std::mutex storeLock;
    std::unique_ptr<ProtectedStore>& currentStore()
    {
        static std::unique_ptr<ProtectedStore> store;
        return store;
    }
} // namespace

struct UserKeyProtectedStore::Impl
{
    juce::File keyFile;
    // Built once in the constructor and fed to both sealing and opening. Changing its content or
    // order makes existing seals fail the tag check.
    juce::MemoryBlock associatedData;

    // A good key is used as it is. A refused one must first be moved aside, since createKeyFile
    // cannot link over an existing name; from there it goes on like a missing one.
    bool loadKey (Key& key) const
    {
        switch (readKeyFile (keyFile, key))
        {
            case KeyRead::ok:       return true;
            case KeyRead::refused:  if (! moveAside (keyFile)) return false; break;
            case KeyRead::missing:  break;
        }

        return makeKeyFolder (keyFile.getParentDirectory()) && createKeyFile (keyFile, key) == KeyRead::ok;
    }
};

UserKeyProtectedStore::UserKeyProtectedStore (juce::File keyFolder, juce::String machineIdToBind, juce::String userId)
    : impl (std::make_unique<Impl>())
{
    impl->keyFile = keyFolder.getChildFile ("session.key");

    // The header is bound too, so a seal cannot be passed off as another format version.
    juce::MemoryOutputStream aad (impl->associatedData, false);
    // The stream may hold the block larger than its content until it is destroyed at the end of
    // the constructor, which trims it to what was written.
    aad.write (magic, magicSize);
    // Without the terminator, the ids "ab" and "c" would give the same bytes as "a" and "bc".
    aad.writeString (machineIdToBind); // NUL-terminated, so the two ids cannot run into each other
    aad.writeString (userId);
}

UserKeyProtectedStore::~UserKeyProtectedStore() = default;

std::optional<juce::MemoryBlock> UserKeyProtectedStore::protect (const juce::MemoryBlock& plain)
{
    // OpenSSL takes lengths as int, so the whole sealed block must fit in one.
    if (plain.getSize() > static_cast<size_t> (std::numeric_limits<int>::max()) - overhead)
        return std::nullopt;

    ScopedKey key;
    if (! impl->loadKey (key.bytes))
        return std::nullopt;

    juce::MemoryBlock sealed (overhead + plain.getSize(), true);
    auto* out = static_cast<unsigned char*> (sealed.getData());
    std::memcpy (out, magic, magicSize);

    // For 100 plain bytes the block has 135: nonce at 7, ciphertext at 19, tag at 119.
    auto* nonce = out + magicSize;
    auto* cipherText = nonce + nonceSize;
    auto* tag = cipherText + plain.getSize();

    // Each seal needs a new nonce; GCM loses its protection when one repeats under the same key.
    if (! randomBytes (nonce, nonceSize))
        return std::nullopt;

    CipherContext cipher;
    int length = 0;

    // The order is fixed: cipher, nonce length, then key and nonce, then the associated data (a
    // null output marks it as such), then the text. The tag exists only after the final call.
    const auto ok = cipher.ctx != nullptr
        && EVP_EncryptInit_ex (cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl (cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, (int) nonceSize, nullptr) == 1
        && EVP_EncryptInit_ex (cipher.ctx, nullptr, nullptr, key.bytes.data(), nonce) == 1
        && EVP_EncryptUpdate (cipher.ctx, nullptr, &length,
                              static_cast<const unsigned char*> (impl->associatedData.getData()),
                              (int) impl->associatedData.getSize()) == 1
        && (plain.isEmpty()
            || EVP_EncryptUpdate (cipher.ctx, cipherText, &length,
                                  static_cast<const unsigned char*> (plain.getData()), (int) plain.getSize()) == 1)
        && EVP_EncryptFinal_ex (cipher.ctx, cipherText + plain.getSize(), &length) == 1
        && EVP_CIPHER_CTX_ctrl (cipher.ctx, EVP_CTRL_GCM_GET_TAG, (int) tagSize, tag) == 1;

    if (! ok)
        return std::nullopt;

    return sealed;
}

// Empty on any failure, without telling a damaged block from a wrong key or other ids. With no
// usable key file, loadKey makes a new key here too, and older seals then fail the tag check.
std::optional<juce::MemoryBlock> UserKeyProtectedStore::unprotect (const juce::MemoryBlock& sealed)
{
    // The lower bound keeps the subtraction of overhead below from wrapping around. A block turned
    // away here does not touch the key file.
    if (sealed.getSize() < overhead || sealed.getSize() > static_cast<size_t> (std::numeric_limits<int>::max())
        || std::memcmp (sealed.getData(), magic, magicSize) != 0)
        return std::nullopt;

    ScopedKey key;
    if (! impl->loadKey (key.bytes))
        return std::nullopt;

    auto* in = static_cast<const unsigned char*> (sealed.getData());
    const auto* nonce = in + magicSize;
    const auto* cipherText = nonce + nonceSize;
    const auto cipherSize = sealed.getSize() - overhead;
    const auto* tag = cipherText + cipherSize;

    juce::MemoryBlock plain (cipherSize, true);
    unsigned char spare[16]; // GCM writes nothing at the end; this only gives the call a buffer
    auto* out = static_cast<unsigned char*> (plain.getData());

    CipherContext cipher;
    int length = 0;

    // The expected tag must be set before the final call, which is where it is compared. Until
    // that succeeds the decrypted bytes are unverified and must not leave this method.
    const auto ok = cipher.ctx != nullptr
        && EVP_DecryptInit_ex (cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl (cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, (int) nonceSize, nullptr) == 1
        && EVP_DecryptInit_ex (cipher.ctx, nullptr, nullptr, key.bytes.data(), nonce) == 1
        && EVP_DecryptUpdate (cipher.ctx, nullptr, &length,
                              static_cast<const unsigned char*> (impl->associatedData.getData()),
                              (int) impl->associatedData.getSize()) == 1
        && (cipherSize == 0 || EVP_DecryptUpdate (cipher.ctx, out, &length, cipherText, (int) cipherSize) == 1)
        && EVP_CIPHER_CTX_ctrl (cipher.ctx, EVP_CTRL_GCM_SET_TAG, (int) tagSize, const_cast<unsigned char*> (tag)) == 1
        && EVP_DecryptFinal_ex (cipher.ctx, spare, &length) > 0;

    if (! ok)
    {
        // Bytes that failed the tag check were still decrypted into the buffer.
        wipe (plain.getData(), plain.getSize());
        return std::nullopt;
    }

    return plain;
}

ProtectedStore& protectedStore()
{
    const std::lock_guard<std::mutex> guard (storeLock);
    auto& store = currentStore();

    // Building the store only sets its path and bound ids; the key file is first touched by
    // protect or unprotect. folders() takes its own lock while storeLock is held, so code holding
    // that lock must not call in here.
    if (store == nullptr)
        store = std::make_unique<UserKeyProtectedStore> (folders().dataHome().getChildFile ("Brisel").getChildFile ("keys"),
                                                         machineId(), juce::String ((juce::int64) ::getuid()));

    return *store;
}

std::unique_ptr<ProtectedStore> installProtectedStore (std::unique_ptr<ProtectedStore> replacement)
{
    const std::lock_guard<std::mutex> guard (storeLock);
    auto previous = std::move (currentStore());
    // The old store goes to the caller, who must keep it while references from protectedStore()
    // are in use. A null replacement brings the default store back on the next call.
    currentStore() = std::move (replacement);
    return previous;
}

} // namespace brisel::orvolite::platform
