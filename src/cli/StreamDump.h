// The hex dump of a stream, however long, in little memory.
//
// DumpStream reads the descriptor to its end in chunks and writes the dump
// lines, each followed by a line break, exactly as BuildHexDumpLines gives
// them for the whole content at once: the same full lines, the same last
// line (also the blank one after a multiple of 16 bytes), offsets counted
// over the whole stream (seven digits and more from offset 1000000 hex on).
// Besides the output's buffer it holds one chunk (kDumpChunkBytes), read
// with read() from a file and a pipe alike. The lines are formatted straight
// into the output's buffer by the inspection core (inspect/HexDumpFormat.h),
// the same code that builds the window's lines. Where the input or the
// output is a pipe, its buffer is widened (F_SETPIPE_SZ, as far as the system
// lets a user) so that the programs on either side of it need not take turns
// every 64 KiB.
//
// A read error, and a file that ends short of the size it had at the start
// (cut short by another program meanwhile), throw base::Exception(IO) after
// the lines of what was read were handed out. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace cli {

class Output;

// A multiple of 16; small enough to stay in a core's own cache while its
// lines are formatted.
inline constexpr size_t kDumpChunkBytes = 256 << 10;
// The output buffer the dump command gives DumpStream: lines leave in
// writes of about this size.
inline constexpr size_t kDumpOutputBytes = 1 << 20;

// Dumps everything `fd` delivers into `out`; `progress` (may be empty) gets
// the number of bytes dumped so far after each chunk. Returns the byte count.
// REQUIRES: out's capacity is at least 90 bytes (one line and its padding).
std::uint64_t DumpStream(int fd, Output& out,
                         const std::function<void(std::uint64_t)>& progress = {},
                         size_t chunkBytes = kDumpChunkBytes);

// The same dump of bytes in memory (a database value).
std::uint64_t DumpBytes(std::string_view bytes, Output& out,
                        const std::function<void(std::uint64_t)>& progress = {});

}  // namespace cli
