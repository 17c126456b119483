#include "output/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <jpeglib.h>

#include "frames/DeepPixels.h"

namespace zelquin::cli {

namespace {

// libjpeg reports errors through error_exit, which must not return: it jumps back to the
// call with the message kept, and the call throws from there (not through libjpeg's C code).
struct ErrorJump {
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
    char message[JMSG_LENGTH_MAX] = {};
};

void jumpBack(j_common_ptr info) {
    ErrorJump* jump = reinterpret_cast<ErrorJump*>(info->err);
    (*info->err->format_message)(info, jump->message);
    std::longjmp(jump->back, 1);
}

struct Compressor {
    jpeg_compress_struct info{};
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(data);
    }
};

// Compresses the rows of an 8-bit BGRX frame; returns false (with jump.message) on an error.
bool compress(Compressor& c, ErrorJump& jump, const Frame& frame, int quality) {
    if (setjmp(jump.back)) return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.data, &c.size);
    c.info.image_width = JDIMENSION(frame.width);
    c.info.image_height = JDIMENSION(frame.height);
    c.info.input_components = 4;
    c.info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    for (int i = 0; i < c.info.num_components; ++i) {
        c.info.comp_info[i].h_samp_factor = 1;
        c.info.comp_info[i].v_samp_factor = 1;
    }
    c.info.optimize_coding = TRUE;
    c.info.density_unit = 0;  // no resolution claimed: the aspect ratio alone, 1:1
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(frame.pixels.data() + size_t(c.info.next_scanline) * size_t(frame.pitch()));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const Frame& frame, int quality) {
    Frame narrow;
    const Frame* source = &frame;
    if (frame.deep) {
        narrowToHighBytes(frame, narrow);
        source = &narrow;
    }
    Compressor c;
    ErrorJump jump;
    c.info.err = jpeg_std_error(&jump.manager);
    jump.manager.error_exit = jumpBack;
    if (!compress(c, jump, *source, quality)) {
        if (std::string(jump.message).find("nsufficient memory") != std::string::npos) throw std::bad_alloc();
        throw Error(std::string("cannot encode JPEG (") + jump.message + ")");
    }
    return std::vector<uint8_t>(c.data, c.data + c.size);
}

}  // namespace zelquin::cli
