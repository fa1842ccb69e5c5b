// The digest of what the web engine module this build made loads (toolkit/gtk/module_file.h),
// written down when the module is linked.
#pragma once

namespace timbok {

extern const char* const kWebviewModuleDigest;

}  // namespace timbok
