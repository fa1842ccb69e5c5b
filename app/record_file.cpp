/*
 * Keeps a recording on disk by handing each line straight to write(), with no buffer in between.
 * The constructor stores the descriptor only once every check has passed, so a failed one leaves
 * the object closed, with the reason in its error text, and write_line then returns false.
 */
#include "app/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/words.h"

namespace timbok {

RecordFile::RecordFile(const std::string& path) {
  // Not truncated before it is known to be a regular file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    m_error = errno_words(errno);
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    m_error = kNotARegularFileWords;
    close(fd);
    return;
  }
  if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    m_error = errno_words(errno);
    close(fd);
    return;
  }
  m_fd = fd;
}

RecordFile::~RecordFile() {
  if (m_fd >= 0) close(m_fd);
}

bool RecordFile::write_line(std::string_view line) {
  if (m_fd < 0 || m_failed) return false;
  std::string text(line);
  text.push_back('\n');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(m_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_error = errno_words(n < 0 ? errno : EIO);
      // Part of the line may already be in the file, so later lines are refused instead of being
      // joined to a torn one.
      m_failed = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace timbok
