// A relay on loopback that delays every byte by a fixed time in each
// direction, for the benchmark script: what a run costs across a network
// whose round trip is twice the delay.
//
//   drx74_delay_relay --to PORT --delay-ms MS
//
// Listens on 127.0.0.1 on a port of the system's choosing, prints that port
// on a line of its own once it accepts connections, and serves until it is
// killed. Each connection accepted is joined to 127.0.0.1:PORT; what either
// side sends is passed on MS milliseconds after it arrived (bandwidth is
// not limited, and the order of the bytes is kept). Two threads per
// direction: one reads and stamps, the other waits out the stamp and
// writes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
  Clock::time_point due;
  std::string bytes;  // empty: the sender closed its side
};

// One direction of a connection: bytes read from `from`, written to `to`
// once due.
class Direction {
 public:
  Direction(int from, int to, Clock::duration delay) : from_(from), to_(to), delay_(delay) {}

  void Run() {
    std::thread writer([this] { Write(); });
    Read();
    writer.join();
  }

 private:
  void Read() {
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t n = read(from_, buf.data(), buf.size());
      Chunk c{Clock::now() + delay_, n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string()};
      {
        std::lock_guard<std::mutex> lock(mu_);
        queue_.push_back(std::move(c));
      }
      cv_.notify_one();
      if (n <= 0) return;
    }
  }

  void Write() {
    for (;;) {
      Chunk c;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return !queue_.empty(); });
        c = std::move(queue_.front());
        queue_.pop_front();
      }
      std::this_thread::sleep_until(c.due);
      if (c.bytes.empty()) {
        shutdown(to_, SHUT_WR);
        return;
      }
      size_t done = 0;
      while (done < c.bytes.size()) {
        const ssize_t n = write(to_, c.bytes.data() + done, c.bytes.size() - done);
        if (n <= 0) {
          shutdown(from_, SHUT_RD);  // the other side is gone: stop reading
          return;
        }
        done += static_cast<size_t>(n);
      }
    }
  }

  int from_, to_;
  Clock::duration delay_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Chunk> queue_;
};

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void Serve(int client, int port, Clock::duration delay) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::perror("delay_relay: connect");
    close(client);
    if (server >= 0) close(server);
    return;
  }
  NoDelay(client);
  NoDelay(server);
  Direction up(client, server, delay), down(server, client, delay);
  std::thread t([&up] { up.Run(); });
  down.Run();
  t.join();
  close(client);
  close(server);
}

int Usage() {
  std::fprintf(stderr, "usage: drx74_delay_relay --to PORT --delay-ms MS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  double delay_ms = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--to") == 0) port = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--delay-ms") == 0) delay_ms = std::atof(argv[i + 1]);
    else return Usage();
  }
  if (argc % 2 == 0 || port <= 0 || port > 65535 || delay_ms < 0) return Usage();
  const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(delay_ms));

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    std::perror("delay_relay: listen");
    return 1;
  }
  std::printf("%d\n", ntohs(at.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread(Serve, client, port, delay).detach();
  }
}
