#pragma once
// The /proc files of the processes read lately, kept open and read again from
// offset 0: one pread is the whole cost of a reading, a third of an open, a
// read and a close. An open file names its process for the process's life;
// once the process is gone it reads as nothing, is dropped, and a later
// process with the same id gets files of its own. Each thread keeps its own
// files; a forked child drops those its parent kept, since it may then give up
// the rights that opened them.
#include <cstddef>
#include <cstdint>

namespace tessivo::platform {

// What is kept of a process: its memory counters, its status text, its
// descriptor folder, and a pidfd that tells it from a later process.
enum class KeptEntry { statm, status, descriptors, pidfd };

// Opens the entry of a process (with O_CLOEXEC); -1 when it cannot.
using KeptOpener = int (*)(int32_t process_id);

// The kept file of the entry, opened now when it is not kept yet (then
// `*opened_now` is set, when given); -1 when it cannot be opened.
int kept_file(int32_t process_id, KeptEntry entry, KeptOpener open, bool* opened_now = nullptr);

// Closes a kept file that read as nothing: its process is gone, and the id
// may name another by now.
void drop_kept_file(int32_t process_id, KeptEntry entry);

// Closes every kept file of a process: it has ended and is read no more.
void drop_kept_files(int32_t process_id);

// The descriptors this program may hold (its soft limit), read afresh after
// the limit was changed. The kept files stay clear of it: those least lately
// read are closed first once a new descriptor's number comes near it, as a
// new descriptor takes the lowest free number and its number so tells how
// full the table is.
void note_descriptor_limit();

// The soft limit on descriptors as last read (read now when it was not yet).
uint64_t open_file_limit();

// The whole entry (at most `size` bytes) read from offset 0 of its kept file;
// a kept file that reads as nothing is dropped and opened afresh once. The
// bytes read, 0 when there are none.
size_t read_kept_file(int32_t process_id, KeptEntry entry, KeptOpener open, char* buffer, size_t size);

}  // namespace tessivo::platform
