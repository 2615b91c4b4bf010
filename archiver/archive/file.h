// The file handle under an open archive and under every output. A File that created its file
// and is destroyed while still open closes and deletes it: that is the one clean-up of an
// unfinished output. Every File of a command lives in the objects that carry the command out,
// inside its CommandContext, so when the command ends, normally or by an error exit, none of
// its unfinished outputs is left, however many there were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/temporary_file.h"

namespace archiver::archive {

// An open folder. Outputs are looked up, created and renamed relative to it, so a folder that
// is swapped for a symbolic link after it was checked is never followed.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens a folder by path (links in the path are followed).
    bool open(const std::filesystem::path& path);
    // Opens the folder `name` inside `parent`; fails on a symbolic link or anything else.
    bool open_child(const Folder& parent, const std::string& name);
    // The same open folder as `other` (the descriptor is shared, and closed with the last
    // Folder holding it), whatever its path names now.
    bool open_copy(const Folder& other);

    bool is_open() const { return fd_ >= 0; }
    int native_handle() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    struct Descriptor {
        explicit Descriptor(int descriptor) : fd(descriptor) {}
        ~Descriptor();
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        int fd;
    };
    void adopt(int fd);

    std::shared_ptr<const Descriptor> descriptor_;
    int fd_ = -1;                      // descriptor_'s, or -1
    std::filesystem::path path_;
};

// The names in the open folder `dir_fd` (not "." and ".."), in the order the folder gives them;
// none when it cannot be read. Read through the descriptor: a path may name another folder by now.
std::vector<std::string> folder_entry_names(int dir_fd);

using platform::temporary_stem;

class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file for reading. A device, FIFO or folder is not opened (and
    // opening never blocks): the result then says why.
    enum class OpenResult { kOk, kMissing, kNotRegular, kFailed };
    OpenResult open_read(const std::filesystem::path& path);
    // Creates a new, empty temporary in `folder` (a platform::TemporaryFile: unnamed where the
    // file system allows, else named `stem` + process id), readable and writable by the owner
    // only until the caller sets its mode. It gets a name only by rename_in_folder/rename_to;
    // until then destroying the File, or a kill, leaves nothing.
    bool create_unique(const Folder& folder, const std::string& stem);
    // Creates (or truncates) `path` itself.
    bool create(const std::filesystem::path& path);

    bool is_open() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    int native_handle() const { return fd_; }

    // Reads up to `size` bytes at `offset`; fewer at the end; -1 on a read error. A file
    // opened for reading keeps the last 64 KiB it read, so the small header reads of an
    // archive's entries in a row cost one system call per block of entries, not five each.
    std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t size);
    // The same past the kept bytes: it touches no state of this object, so several threads may
    // read one archive at once through it (the parallel extraction's workers do).
    std::int64_t read_direct(std::uint64_t offset, void* buffer, std::size_t size);
    bool write(const void* buffer, std::size_t size);
    // Writes all `size` bytes at `offset`, leaving the file position alone.
    bool write_at(std::uint64_t offset, const void* buffer, std::size_t size);
    std::uint64_t size() const;

    // Sets the modification time (seconds since the epoch) of the open file.
    bool set_time(std::int64_t seconds);
    bool set_mode(unsigned mode);

    // Closes the file; a created file stays on disk from now on. False on a close error. A
    // temporary of create_unique not yet renamed keeps its descriptor until it is renamed (an
    // unnamed file would be gone) and is still removed if it never is.
    bool close();
    // Closes and deletes a created file (does nothing to a file opened for reading).
    void close_and_delete();
    // Gives a file made by create_unique (open or closed) the name `name` in its folder, or in
    // `folder` (on the same file system), replacing what has that name in one step (a link is
    // replaced, never followed). False with errno set on failure; the temporary stays pending.
    bool rename_in_folder(const std::string& name);
    bool rename_to(const Folder& folder, const std::string& name);
    // Deletes a closed file made by create_unique that was not renamed.
    void remove_closed();

private:
    bool rename_into(int dir_fd, const std::filesystem::path& folder_path, const std::string& name);

    int fd_ = -1;
    bool created_ = false;
    std::filesystem::path path_;

    std::vector<unsigned char> read_ahead_;   // open_read: the bytes at read_ahead_pos_
    std::uint64_t read_ahead_pos_ = 0;
    bool is_temporary_ = false;    // made by create_unique: temp_ owns the descriptor
    platform::TemporaryFile temp_;
};

}  // namespace archiver::archive
