#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>

namespace brisel::orvolite::platform
{

/** Per-user protection of small secrets (in place of the Windows data protection API).
    Data sealed here opens only for the same user on the same machine. Safe on any thread. */
class ProtectedStore
{
public:
    virtual ~ProtectedStore() = default;

    /** Seals the bytes; empty when the key could not be made or read. */
    virtual std::optional<juce::MemoryBlock> protect (const juce::MemoryBlock& plain) = 0;

    /** Opens sealed bytes; empty when they were tampered with, truncated, sealed for another
        user or machine, or the key is missing. */
    virtual std::optional<juce::MemoryBlock> unprotect (const juce::MemoryBlock& sealed) = 0;
};

/** AES-256-GCM with a random 32-byte key in <dataHome>/Brisel/keys (folder 0700, key file 0600,
    created with O_EXCL); the machine id and the user id are bound in as associated data. */
class UserKeyProtectedStore final : public ProtectedStore
{
public:
    /** keyFolder is the "Brisel/keys" folder; machineId and userId are bound into every seal. */
    UserKeyProtectedStore (juce::File keyFolder, juce::String machineId, juce::String userId);
    ~UserKeyProtectedStore() override;

    std::optional<juce::MemoryBlock> protect (const juce::MemoryBlock& plain) override;
    std::optional<juce::MemoryBlock> unprotect (const juce::MemoryBlock& sealed) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** The store in use; by default a UserKeyProtectedStore under the data home with this machine's
    /etc/machine-id and the real user id. */
ProtectedStore& protectedStore();

/** Replaces the store in use (tests). Returns the previous one. */
std::unique_ptr<ProtectedStore> installProtectedStore (std::unique_ptr<ProtectedStore> replacement);

} // namespace brisel::orvolite::platform
