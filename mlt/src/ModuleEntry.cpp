// The module's entry: MLT loads libmltzelquin.so from its module folder and calls
// mlt_register, which names the filter `zelquin` and its description, the YAML file
// installed beside the module.
#include <dlfcn.h>

#include <string>

#include <framework/mlt.h>

#include "ZelquinService.h"

namespace {

// The folder this module was loaded from: the description sits beside it, whatever the
// prefix it was installed under.
std::string moduleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr) return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

mlt_properties describe(mlt_service_type, const char*, void* file) {
    return mlt_properties_parse_yaml((moduleFolder() + "/" + static_cast<const char*>(file)).c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_filter_type, "zelquin", zelquin::mlt::createZelquinFilter);
    MLT_REGISTER_METADATA(mlt_service_filter_type, "zelquin", describe, const_cast<char*>("filter_zelquin.yml"));
}
