// The platform layer of the UCI front end: lines read from memory streams,
// pipes and non-blocking pipes, readers woken from another thread or a
// signal handler, and replies written whole to full non-blocking sockets and
// to readers that are gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/line_reader.h"
#include "platform/output.h"

namespace {

using namespace std::string_literals;
using platform::LineStatus;

struct Closer {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, Closer>;

// Both ends of a pipe or socketpair, closed unless taken by a stream.
struct Ends {
  int fds[2] = {-1, -1};
  explicit Ends(bool socket = false) {
    EXPECT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds), 0);
  }
  ~Ends() {
    for (const int fd : fds) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  void set_nonblocking(int end) const {
    ASSERT_EQ(fcntl(fds[end], F_SETFL, fcntl(fds[end], F_GETFL) | O_NONBLOCK), 0);
  }
  void close_end(int end) {
    close(fds[end]);
    fds[end] = -1;
  }
  Stream stream(int end, const char* mode) {
    Stream taken(fdopen(fds[end], mode));
    EXPECT_NE(taken, nullptr);
    fds[end] = -1;
    return taken;
  }
  void write_text(const std::string& text) const {
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

// Everything a reader gives up to the end: the lines, "<too long: S>" for a
// refused one whose start S was kept, and "<woken>" (which ends the list).
std::vector<std::string> read_all(platform::LineReader& reader) {
  std::vector<std::string> reads;
  std::string line;
  for (LineStatus status; (status = platform::read_line(reader, line)) != LineStatus::end;) {
    if (status == LineStatus::woken) {
      EXPECT_TRUE(line.empty());
      reads.push_back("<woken>");
      break;
    }
    reads.push_back(status == LineStatus::too_long ? "<too long: " + line + ">" : line);
  }
  return reads;
}

// The two ways a reader reads: getc on a stream without a descriptor, and
// read(2) on a pipe's descriptor.
enum class Source { memory, pipe };

void PrintTo(Source source, std::ostream* out) {
  *out << (source == Source::memory ? "memory" : "pipe");
}

// An input stream holding text, then the end.
class Input {
 public:
  Input(Source source, const std::string& text) : text_(text) {
    if (source == Source::memory) {
      static char nothing[1];
      stream_.reset(fmemopen(text_.empty() ? nothing : text_.data(), text_.size(), "r"));
      EXPECT_NE(stream_, nullptr);
      EXPECT_LT(fileno(stream_.get()), 0);
    } else {
      pipe_.write_text(text_);  // within a pipe's capacity
      pipe_.close_end(1);
      stream_ = pipe_.stream(0, "r");
    }
  }
  std::FILE* get() const { return stream_.get(); }

 private:
  std::string text_;
  Ends pipe_;
  Stream stream_;
};

class LineReaderTest : public testing::TestWithParam<Source> {};

INSTANTIATE_TEST_SUITE_P(Sources, LineReaderTest, testing::Values(Source::memory, Source::pipe),
                         [](const auto& info) {
                           return info.param == Source::memory ? "Memory" : "Pipe";
                         });

TEST_P(LineReaderTest, SplitsAtEveryLineEndingAndKeepsEveryOtherByte) {
  struct Case {
    std::string input;
    std::size_t max_line;
    std::vector<std::string> reads;
  };
  const std::string long_line(4095, 'a');
  const Case cases[] = {
      {"uci\nisready\n", 16, {"uci", "isready"}},
      {"uci\risready\r", 16, {"uci", "isready"}},
      {"isready\r\n", 16, {"isready"}},
      {"isready\r\r\n", 16, {"isready", ""}},
      {"a\rb\r", 16, {"a", "b"}},
      {"a\n\rb", 16, {"a", "", "b"}},
      {"\n\r\n\r", 16, {"", "", ""}},
      {"go\nquit", 16, {"go", "quit"}},
      {"", 16, {}},
      {"\v\f uci\t \0x\xff\x7f\n\0"s, 16, {"\v\f uci\t \0x\xff\x7f"s, "\0"s}},
      // CR at the end of one read of the descriptor, LF at the start of the next.
      {long_line + "\r\nb", 5000, {long_line, "b"}},
      // Refused whole past max_line bytes, whatever ends the line.
      {"abcd\nabcde\nxy\n", 4, {"abcd", "<too long: abcd>", "xy"}},
      {"abcde\r\nxy\rabcdefgh\r", 4, {"<too long: abcd>", "xy", "<too long: abcd>"}},
      {"xy\nabcde", 4, {"xy", "<too long: abcd>"}},
      {"\nx\n", 0, {"", "<too long: >"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const Input input(GetParam(), c.input);
    platform::LineReader reader;
    platform::open(reader, input.get(), c.max_line);
    EXPECT_EQ(read_all(reader), c.reads);
    std::string line;
    EXPECT_EQ(platform::read_line(reader, line), LineStatus::end);  // and stays there
  }
}

TEST_P(LineReaderTest, AWokenReaderStaysWoken) {
  const Input input(GetParam(), "a\nb\nc\n");
  platform::LineReader reader;
  platform::open(reader, input.get(), 16);
  std::string line;
  ASSERT_EQ(platform::read_line(reader, line), LineStatus::line);
  EXPECT_EQ(line, "a");
  platform::wake(reader);
  EXPECT_EQ(read_all(reader), std::vector<std::string>{"<woken>"});
  EXPECT_EQ(read_all(reader), std::vector<std::string>{"<woken>"});
}

// A line ending in CR is answered without waiting for what follows it; an
// LF that comes later still belongs to that ending.
TEST(LineReader, ReturnsALineEndingInCrAtOnce) {
  Ends pipe;
  const Stream in = pipe.stream(0, "r");
  platform::LineReader reader;
  platform::open(reader, in.get(), 16);
  std::string line;
  pipe.write_text("uci\risready\r");
  for (const char* expected : {"uci", "isready"}) {
    ASSERT_EQ(platform::read_line(reader, line), LineStatus::line);
    EXPECT_EQ(line, expected);
  }
  pipe.write_text("\nquit");
  pipe.close_end(1);
  EXPECT_EQ(read_all(reader), std::vector<std::string>{"quit"});
}

// An input that is closed, or open for writing only, is at its end at once.
// A closed one's descriptor is free, and the wake pipe made after it must
// not take it and be read as the input.
TEST(LineReader, EndsAtOnceWhereTheInputCannotBeRead) {
  {
    Ends pipe;
    const Stream write_end = pipe.stream(1, "w");
    platform::LineReader reader;
    platform::open(reader, write_end.get(), 16);
    EXPECT_EQ(read_all(reader), std::vector<std::string>{});
  }
  Ends pipe;
  const Stream closed = pipe.stream(0, "r");
  ::close(fileno(closed.get()));
  platform::LineReader reader;
  EXPECT_TRUE(platform::open(reader, closed.get(), 16));
  EXPECT_EQ(read_all(reader), std::vector<std::string>{});
}

TEST(LineReader, RefusesAHugeLineWithoutHoldingIt) {
  Ends pipe;
  const Stream in = pipe.stream(0, "r");
  std::thread writer([&pipe] {
    pipe.write_text("go\n" + std::string(1 << 20, 'x') + "\nisready\n");
    pipe.close_end(1);
  });
  platform::LineReader reader;
  platform::open(reader, in.get(), 64);
  std::string line;
  EXPECT_EQ(platform::read_line(reader, line), LineStatus::line);
  EXPECT_EQ(platform::read_line(reader, line), LineStatus::too_long);
  EXPECT_LT(line.capacity(), 1024u);
  EXPECT_EQ(read_all(reader), std::vector<std::string>{"isready"});
  writer.join();
}

TEST(LineReader, WaitsOnANonBlockingPipeWhoseWriterIsLate) {
  Ends pipe;
  pipe.set_nonblocking(0);
  const Stream in = pipe.stream(0, "r");
  std::thread writer([&pipe] {
    for (const char* part : {"go", " nodes 1\n", "quit"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      pipe.write_text(part);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipe.close_end(1);
  });
  platform::LineReader reader;
  platform::open(reader, in.get(), 64);
  EXPECT_EQ(read_all(reader), (std::vector<std::string>{"go nodes 1", "quit"}));
  writer.join();
}

// A reader on a pipe, on a thread of its own: it hands over its first line,
// then reads on until the end or a wake.
class WaitingReader : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::open(reader_, in_.get(), 64));
    reading_ = std::thread([this] {
      std::string line;
      platform::read_line(reader_, line);
      first_.set_value(line);
      later_ = read_all(reader_);
    });
  }
  void TearDown() override {
    if (reading_.joinable()) {
      platform::wake(reader_);
      reading_.join();
    }
  }
  std::string first_line() { return first_.get_future().get(); }
  std::vector<std::string> later_reads() {
    reading_.join();
    return later_;
  }

  Ends pipe_;
  Stream in_ = pipe_.stream(0, "r");
  platform::LineReader reader_;
  std::promise<std::string> first_;
  std::vector<std::string> later_;
  std::thread reading_;
};

TEST_F(WaitingReader, IsWokenFromAnotherThread) {
  pipe_.write_text("isready\n");
  EXPECT_EQ(first_line(), "isready");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // to find it waiting
  platform::wake(reader_);
  EXPECT_EQ(later_reads(), std::vector<std::string>{"<woken>"});
  pipe_.write_text("quit\n");
  EXPECT_EQ(read_all(reader_), std::vector<std::string>{"<woken>"});
}

// Input waits for the reader only while the reader waits in poll for it and
// has not yet taken it: not while the reader is busy elsewhere, nor once it
// has taken everything.
TEST_F(WaitingReader, HasInputWaitingOnlyWhileItWaitsForIt) {
  pipe_.write_text("go infinite\n");
  EXPECT_EQ(first_line(), "go infinite");
  while (!reader_.waiting.load()) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(platform::input_waits(reader_));
  platform::wake(reader_);
  EXPECT_EQ(later_reads(), std::vector<std::string>{"<woken>"});
  // "stop" unread by a reader that does not wait in poll, then as by one
  // the system has not run since the input came.
  pipe_.write_text("stop\n");
  EXPECT_FALSE(platform::input_waits(reader_));
  reader_.waiting = true;
  EXPECT_TRUE(platform::input_waits(reader_));
  reader_.waiting = false;
}

std::atomic<platform::LineReader*> woken_by_signal{nullptr};

void on_signal(int) {
  if (platform::LineReader* reader = woken_by_signal.load()) {
    platform::wake(*reader);
  }
}

// A signal interrupts the wait (which goes on), and its handler may wake.
TEST_F(WaitingReader, GoesOnAfterASignalAndCanBeWokenByOne) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: poll and read fail with EINTR
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pthread_kill(reading_.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pipe_.write_text("go\n");
  EXPECT_EQ(first_line(), "go");
  woken_by_signal.store(&reader_);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pthread_kill(reading_.native_handle(), SIGUSR1);
  EXPECT_EQ(later_reads(), std::vector<std::string>{"<woken>"});
  woken_by_signal.store(nullptr);
  sigaction(SIGUSR1, &before, nullptr);
}

// All that a reader on the other end receives until the end.
std::string drain(int fd) {
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      ADD_FAILURE() << "read: " << errno;
      break;
    }
  }
  return received;
}

TEST(WriteAll, WritesEverythingInOrder) {
  std::string sent;
  for (int i = 0; i < 1000; ++i) {
    sent += "readyok\n";
  }
  for (int i = 0; i < (1 << 20); ++i) {
    sent += static_cast<char>('a' + i % 23);
  }
  const std::string_view first_part = std::string_view(sent).substr(0, 3);

  // No descriptor: through stdio.
  char* printed = nullptr;
  std::size_t printed_size = 0;
  Stream memory(open_memstream(&printed, &printed_size));
  ASSERT_NE(memory, nullptr);
  ASSERT_LT(fileno(memory.get()), 0);
  std::fputs("stdio ", memory.get());
  EXPECT_TRUE(platform::write_all(memory.get(), first_part));
  EXPECT_TRUE(platform::write_all(memory.get(), std::string_view(sent).substr(3)));
  memory.reset();
  EXPECT_EQ(std::string(printed, printed_size), "stdio " + sent);
  std::free(printed);

  // A non-blocking socket, full before its reader starts.
  Ends sockets(true);
  sockets.set_nonblocking(1);
  std::string filled;
  for (ssize_t wrote; (wrote = write(sockets.fds[1], sent.data(), 1000)) > 0;) {
    filled.append(sent.data(), static_cast<std::size_t>(wrote));
  }
  ASSERT_EQ(errno, EAGAIN);
  Stream out = sockets.stream(1, "w");
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    received = drain(sockets.fds[0]);
  });
  std::fputs("stdio ", out.get());  // held in stdio's buffer: goes first
  EXPECT_TRUE(platform::write_all(out.get(), first_part));
  std::size_t at = first_part.size();
  for (; at < 8000; at += 8) {  // the readyok lines
    EXPECT_TRUE(platform::write_all(out.get(), std::string_view(sent).substr(at, 8)));
  }
  EXPECT_TRUE(platform::write_all(out.get(), std::string_view(sent).substr(at)));
  out.reset();
  reader.join();
  const std::string expected = filled + "stdio " + sent;
  EXPECT_TRUE(received == expected) << received.size() << " bytes of " << expected.size();
}

TEST(WriteAll, FailsWhenTheReaderIsGone) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string sent(1 << 20, 'x');
  for (const bool while_waiting : {false, true}) {
    SCOPED_TRACE(while_waiting ? "closed while the writer waits" : "closed before");
    Ends pipe;
    pipe.set_nonblocking(1);
    const Stream out = pipe.stream(1, "w");
    std::thread reader([&] {
      if (while_waiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char some[10];
        EXPECT_EQ(read(pipe.fds[0], some, sizeof some), 10);
      }
      pipe.close_end(0);
    });
    if (!while_waiting) {
      reader.join();
    }
    EXPECT_FALSE(platform::write_all(out.get(), sent));
    if (while_waiting) {
      reader.join();
    }
  }
}

}  // namespace
