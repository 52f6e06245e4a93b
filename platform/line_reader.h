// Lines of a line protocol (UCI) read from a stream, with a way for another
// thread or a signal handler to make a waiting reader give up.
//
// A line ends at LF, at CR, or at CR LF, which is one ending; the ending is
// not part of the line, and every other byte (NUL, tab, high bytes) is passed
// through untouched. The bytes before the end of input form a last line even
// without an ending. A line ending in CR is returned at once, without waiting
// to see whether an LF follows.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LineStatus {
  line,       // a line, in the string given
  too_long,   // a line longer than the limit, read to its end; only its start kept
  no_memory,  // a line that the memory left could not hold, read to its end; only its start kept
  end,        // the end of input or a read error, with no line left
  woken,      // wake was called
};

// A reader of one input. Its members belong to the functions below; open it
// before use. Closed when it is destroyed.
struct LineReader {
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  std::FILE* in = nullptr;
  int fd = -1;  // fileno(in), or -1 where in has no descriptor
  std::size_t max_line = 0;
  std::array<char, 4096> buffer{};  // what was read from fd and not yet taken
  std::size_t next = 0;
  std::size_t filled = 0;
  bool after_cr = false;  // the last line ended in CR: an LF next belongs to it
  bool ended = false;
  int wake_read = -1;  // the wake pipe
  int wake_write = -1;
  std::atomic<bool> woken{false};
  std::atomic<bool> waiting{false};  // in poll(2), for the input or a wake
  static_assert(std::atomic<bool>::is_always_lock_free);
};

// Makes reader read lines of at most max_line bytes from in, which it does
// not own. Where in has a descriptor, the reader reads that descriptor
// itself, with read(2), and waits with poll(2), also when it is
// non-blocking: nothing else may read in, and bytes that stdio already
// buffered in it are not seen. A descriptor that is closed, or open for
// writing only, is at its end at once. Where in has none (fmemopen), the
// reader reads with getc. The wake pipe's descriptors are above the
// standard streams'. Returns false if the wake pipe cannot be made: reading
// still works, only a wake does not interrupt a reader that waits.
bool open(LineReader& reader, std::FILE* in, std::size_t max_line);

// Reads the next line into line (which is empty unless the status is
// line or too_long). A line longer than max_line is read to its end and
// refused whole, with only its first max_line bytes left in line (enough to
// tell what it was) and no memory taken for more; the next call reads the
// line after it. A line whose bytes line cannot take, the memory left being
// too little, is refused in the same way, as no_memory, with what line
// could take. Interrupted system calls are resumed.
// Once wake was called, this and every later call returns woken; once the
// input ended, every later call returns end (or woken).
LineStatus read_line(LineReader& reader, std::string& line);

// Makes a read_line that waits, or the next one, return woken. Callable from
// any thread and from a signal handler (it keeps errno), but not at the same
// time as open or close of the same reader. Without a descriptor or a wake
// pipe it takes effect at the next call of read_line.
void wake(LineReader& reader);

// Whether input has come that the reader, waiting for it, has not taken
// yet: the reading thread is ready to run but has no core to run on.
// Callable from any thread; a poll(2) each time.
bool input_waits(const LineReader& reader);

// Frees the wake pipe. Does not close in. The reader may be opened again.
void close(LineReader& reader);

// The words of a line: what stands between white space (space, tab, vertical
// tab, form feed, carriage return, line feed), as views into it. The vector
// takes exactly as many as there are.
std::vector<std::string_view> words(std::string_view line);

// The first word of line at or after at, as a view into it, at then moved
// past it; an empty view when no word is left. Goes through a line's words
// without holding them.
std::string_view next_word(std::string_view line, std::size_t& at);

}  // namespace platform
