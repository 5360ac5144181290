#ifndef TARNWICK_TESTS_FAKES_REFUSED_PORT_H_
#define TARNWICK_TESTS_FAKES_REFUSED_PORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick {

// A TCP port on 127.0.0.1 that refuses every connection for as long as the object lives: a
// socket is bound to it and never listens. A port that was merely closed could be given at
// once to a parallel test's listener, which would then answer; a bound port is given to nobody.
class RefusedLoopbackPort {
 public:
  RefusedLoopbackPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusedLoopbackPort() {
    if (fd_ >= 0) close(fd_);
  }
  RefusedLoopbackPort(const RefusedLoopbackPort&) = delete;
  RefusedLoopbackPort& operator=(const RefusedLoopbackPort&) = delete;

  // 0 when no socket could be bound.
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_REFUSED_PORT_H_
