// The one exception type of the strategy and its host layer.
//
// A failure that the strategy does not expect ends the current callback: it is
// thrown as an Error (or any std::exception) and caught only by the host's
// dispatcher, which records it and goes on with its next call. The readers of
// the parameter files are the only strategy code that catches.
//
// An IoError is the one failure after which a run must not go on: the
// strategy could not write or copy one of its own files (a record save, the
// strategy log, the public parameter file, the copy of a bad file), so its
// records may no longer match the account. The host stops the run on it.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IoError : public Error {
 public:
  using Error::Error;
};

}  // namespace velmora
