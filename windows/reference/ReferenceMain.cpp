// zelquin_clip_reference <folder>: runs the generated clip through the Linux build of the
// module (linked in) for every case and layout and writes the output into <folder>, with the
// settings texts, for the Windows suite to compare against.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "Harness.h"
#include "ModuleEntry.h"
#include "ReferenceClip.h"
#include "ZelquinFilter.h"

namespace {

void writeFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        using namespace zelquin;
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        auto module = harness::Module::open({&VirtualdubFilterModuleInit2, &VirtualdubFilterModuleDeinit},
                                            {.settingsOf = &settingsOf});
        size_t files = 0;
        for (const clip::ClipLayout& layout : clip::kLayouts) {
            for (const clip::ClipCase& clipCase : clip::kCases) {
                const std::vector<uint8_t> bytes = clip::runCase(*module, clipCase, layout);
                writeFile(folder / clip::outputFileName(clipCase, layout), bytes.data(), bytes.size());
                ++files;
            }
        }
        const std::string texts = clip::settingTexts(*module);
        writeFile(folder / clip::kSettingTextFileName, texts.data(), texts.size());
        std::printf("wrote %zu clip outputs and the settings texts into %s\n", files, argv[1]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin_clip_reference: %s\n", e.what());
        return 1;
    }
}
