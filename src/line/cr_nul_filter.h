#ifndef TARNWICK_LINE_CR_NUL_FILTER_H_
#define TARNWICK_LINE_CR_NUL_FILTER_H_

#include <string>
#include <string_view>

#include "line/line_filter.h"

namespace tarnwick {

// Drops a NUL the caller sends right after a CR, also when the two come in different reads. A
// board that relays a telnet client passes the client's CR NUL line end on, and no caller means
// a NUL there. Every other byte passes as it is, both ways. (A telnet line does this itself.)
class CrNulFilter : public LineFilter {
 public:
  void Incoming(std::string_view bytes, std::string& data, std::string& replies) override;
  bool ChangesOutgoing() const override { return false; }

 private:
  bool after_cr_ = false;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_CR_NUL_FILTER_H_
