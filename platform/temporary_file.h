// A new file written beside the file it will become, that appears under a name only when it is
// complete, so a process killed at any moment leaves nothing behind. Where the file system
// allows it the temporary has no name at all (O_TMPFILE) and publish() links it in; where it
// does not (FAT media, network file systems), or for the instant between the link and the
// rename over an existing file, the name carries the process id, and creating a temporary in
// a folder first removes the ones there whose process no longer runs (never a live one's).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The stem of the temporary that is to replace `name` in the same folder (".name.kelpak-"),
// the name cut to its first 64 bytes at a character boundary, so the temporary of a name near
// the file system's 255-byte limit still fits.
std::string temporary_stem(const std::string& name);
// The stem of a rewritten archive's temporary; entries with this prefix are never selected.
inline constexpr std::string_view kArchiveTemporaryStem = "__qza_";

class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();                                  // discards an unpublished temporary
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates an empty temporary, readable and writable by the owner only, in the folder open
    // as `dir_fd` (the descriptor is duplicated). `stem` is temporary_stem(name) or
    // kArchiveTemporaryStem; a named temporary is stem + pid + "-" + six hex digits.
    // Returns 0 or the errno value.
    int create(int dir_fd, std::string_view stem);

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // True while the temporary exists and has not been published.
    bool is_pending() const { return dir_fd_ >= 0; }
    // The temporary's name in its folder; empty while it has none.
    const std::string& name() const { return name_; }
    // The folder it was made in, while it is pending; -1 after.
    int folder_fd() const { return dir_fd_; }

    // Gives the complete file the name `name` in the folder `target_dir_fd` (on the same file
    // system), replacing what has that name in one step: a link is replaced, never followed.
    // The descriptor stays open for the caller to close. Returns 0 or the errno value; on
    // failure the temporary is still pending.
    int publish(int target_dir_fd, const std::string& name);
    // Closes the descriptor. An unnamed temporary still pending is then gone, as by discard().
    int close();
    // Closes a pending temporary and removes it.
    void discard();

private:
    int fd_ = -1;
    int dir_fd_ = -1;           // the folder, while the temporary is pending
    std::string stem_;
    std::string name_;          // empty while unnamed
};

// The process's umask, the bits a new file's mode loses (reading it sets it back at once).
mode_t current_umask();

// The process that made the named temporary `name`, if it is one.
std::optional<pid_t> temporary_owner(std::string_view name);
// Removes the named temporaries in the folder `dir_fd` whose process no longer runs. Called by
// TemporaryFile::create once per folder for the few folders last used, so it costs one folder
// listing per folder and run.
void remove_stale_temporaries(int dir_fd);

}  // namespace platform
