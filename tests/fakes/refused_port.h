#ifndef TARNWICK_TESTS_FAKES_REFUSED_PORT_H_
#define TARNWICK_TESTS_FAKES_REFUSED_PORT_H_

#include <unistd.h>

#include "fakes/loopback_socket.h"

namespace tarnwick {

// A TCP port on 127.0.0.1 that refuses every connection for as long as the object lives: a
// socket is bound to it and never listens. A port that was merely closed could be given at
// once to a parallel test's listener, which would then answer; a bound port is given to nobody.
class RefusedLoopbackPort {
 public:
  // Set in the body: from the initializer list, port_'s own initializer would reset it to 0.
  RefusedLoopbackPort() { fd_ = LoopbackSocket(kNotListening, &port_); }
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
