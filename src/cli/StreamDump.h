// The hex dump of a stream, however long, in little memory.
//
// DumpStream reads the descriptor to its end in chunks and writes the dump
// lines, each followed by a line break, exactly as BuildHexDumpLines gives
// them for the whole content at once: the same full lines, the same last
// line (also the blank one after a multiple of 16 bytes), offsets counted
// over the whole stream (seven digits and more from offset 1000000 hex on).
// Besides the output's buffer it holds one chunk (kDumpChunkBytes). The
// chunk's lines come from BuildHexDumpLines itself; only the offset column
// is rewritten for the chunk's place in the stream.
//
// A read error throws base::Exception(IO) after the lines of what was read
// before it were handed out. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace cli {

class Output;

// A multiple of 16, below 0x1000000 so a chunk's own offsets have six digits.
inline constexpr size_t kDumpChunkBytes = 1 << 20;

// Dumps everything `fd` delivers into `out`; `progress` (may be empty) gets
// the number of bytes dumped so far after each chunk. Returns the byte count.
std::uint64_t DumpStream(int fd, Output& out,
                         const std::function<void(std::uint64_t)>& progress = {},
                         size_t chunkBytes = kDumpChunkBytes);

// The same dump of bytes in memory (a database value).
std::uint64_t DumpBytes(std::string_view bytes, Output& out,
                        const std::function<void(std::uint64_t)>& progress = {});

}  // namespace cli
