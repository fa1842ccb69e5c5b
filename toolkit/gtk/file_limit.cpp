// setrlimit(RLIMIT_NOFILE): the soft limit up to the hard one.
#include "toolkit/gtk/file_limit.h"

#include <sys/resource.h>

namespace toolkit::gtk {

void raise_open_file_limit() {
  rlimit l{};
  if (getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur >= l.rlim_max) return;
  l.rlim_cur = l.rlim_max;
  setrlimit(RLIMIT_NOFILE, &l);
}

}  // namespace toolkit::gtk
