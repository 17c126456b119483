#include "filter/DeepFilter.h"

#include "DeepFrame.h"

namespace zelquin::cli {

void runDeepFrame(Engine& engine, const FilterSettings& settings, Frame& output, const std::vector<const Frame*>& sources,
                  const FrameOptions& options) {
    const Frame& current = *sources.at(0);
    output.deep = true;
    copyFramePixels(output.pixels, current.pixels, &engine);  // 66 MB at 4K: on the engine's threads
    output.width = current.width;
    output.height = current.height;
    if (sources.size() < 3) return;
    for (const Frame* f : sources)
        if (!f->deep || f->width != current.width || f->height != current.height)
            throw Error("internal error: the frames of one output frame differ in size or depth");
    engine.processDeep(settings,
                       DeepFrameTriple{output.samples(), sources[1]->samples(), sources[2]->samples(), output.pitch(),
                                       output.width, output.height},
                       options);
}

}  // namespace zelquin::cli
