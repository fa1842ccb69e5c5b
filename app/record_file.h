// The file a session is recorded into, written line by line as the session goes, so that what
// was played is there whatever ends the game.
#pragma once

#include <string>
#include <string_view>

namespace timbok {

class RecordFile {
public:
  // Opens `path` for writing without blocking (a pipe with no reader is an error, not a wait):
  // a regular file, made or emptied. Anything else is refused; error() says why.
  explicit RecordFile(const std::string& path);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  bool is_open() const { return m_fd >= 0; }
  // Why the file is not open, or why the last write failed: the game's words.
  const std::string& error() const { return m_error; }
  // Writes the line and a newline to the file at once; false once a write has failed (nothing
  // more is written then).
  bool write_line(std::string_view line);

private:
  int m_fd = -1;
  bool m_failed = false;
  std::string m_error;
};

}  // namespace timbok
