/*
 * Writes a captured picture to disk as BMP or JPEG, chosen by savePicture() from the path's
 * extension. The BMP writer stores the bottom-up rows unchanged behind two headers; for JPEG the
 * rows are first copied top-down without padding, then turned from B, G, R to R, G, B one line at
 * a time. Failures come back as false, including those libjpeg raises through a long jump.
 */
#include "app/PictureFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <jpeglib.h>
}

namespace Vorel {

namespace {

// Low byte first, whatever the machine's byte order, and p moves past what was written. put32 does
// the same with four bytes: 54 becomes 36 00 00 00 in hex.
void put16(std::uint8_t*& p, std::uint16_t v) {
    *p++ = std::uint8_t(v);
    *p++ = std::uint8_t(v >> 8);
}

void put32(std::uint8_t*& p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        *p++ = std::uint8_t(v >> (8 * i));
}

// Closes the file on the early returns of writeJpegFile, such as a failed line buffer or a libjpeg
// error.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back here.
struct JpegError {
    // Has to stay the first member: jpegErrorExit gets a pointer to mgr and casts it to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

} // namespace

void DibPicture::allocate(int width, int height) {
    zuro::initBitmapInfoHeader(header, 24, width, height);
    bits.assign(header.sizeImage, 0);
}

// The signs are tested before the height is converted to an unsigned size, so a negative height
// cannot turn into a huge one. Spare bytes in bits are allowed.
bool DibPicture::valid() const {
    return header.width > 0 && header.height > 0 && header.bitCount == 24 &&
           bits.size() >= stride() * std::size_t(header.height);
}

bool writeBmpFile(const DibPicture& picture, const std::string& path) {
    if (!picture.valid())
        return false;
    // Works on a copy so that sizeImage can be set from the actual rows: 10 pixels take 30 bytes,
    // padded to 32, so 4 rows give 128.
    zuro::BitmapInfo info = picture.header;
    info.sizeImage = std::uint32_t(picture.stride() * std::size_t(info.height));
    std::uint8_t infoBytes[zuro::BitmapInfo::headerSize + 12];
    const std::size_t infoSize = info.serialize(infoBytes, sizeof infoBytes);
    // Where the pixels begin: with a 40-byte info header and clrUsed 0 this is 14 + 40 = 54.
    const std::uint32_t offset = std::uint32_t(14 + infoSize + 4 * info.clrUsed);
    std::uint8_t fileHeader[14];
    std::uint8_t* p = fileHeader;
    // Stored low byte first, this gives the letters "BM" that open a BMP file.
    put16(p, 0x4D42);
    put32(p, offset + info.sizeImage);
    put16(p, 0);
    put16(p, 0);
    put32(p, offset);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(fileHeader, 1, sizeof fileHeader, f) == sizeof fileHeader;
    ok = ok && std::fwrite(infoBytes, 1, infoSize, f) == infoSize;
    ok = ok && std::fwrite(picture.bits.data(), 1, info.sizeImage, f) == info.sizeImage;
    // fclose comes first so that it runs even after a failed write; its result counts because
    // buffered data may be written only then.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool writeJpegFile(const std::uint8_t* pixels, int width, const std::string& path, int height,
                   std::size_t stride) {
    if (pixels == nullptr || width <= 0 || height <= 0)
        return false;
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        std::fprintf(stderr, "jpeg_save_file fopen() %s\n", path.c_str());
        return false;
    }
    // Allocated before setjmp, so a jump out of libjpeg skips no destructor and the buffer is
    // freed on the normal return.
    std::vector<std::uint8_t> line;
    try {
        line.resize(std::size_t(width) * 3);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "jpeg_save_file malloc() LINE_BUFFER\n");
        return false;
    }
    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegErrorExit;
    // Set before jpeg_create_compress, because that call can already fail and needs somewhere to
    // jump to. After a jump setjmp yields 1 and this branch runs.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file.get());
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and would overwrite the quality and coding choices
    // if it came after them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < height; ++y) {
        // Steps by stride rather than width * 3, so padding at the end of a source row is skipped.
        const std::uint8_t* src = pixels + std::size_t(y) * stride;
        std::uint8_t* dst = line.data();
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool written = std::ferror(file.get()) == 0;
    // release() hands the file over so that the result of closing can be tested without a second
    // close. The error flag is read beforehand, while the file is still open.
    return (std::fclose(file.release()) == 0) && written;
}

bool savePicture(const DibPicture& picture, const std::string& path) {
    if (!picture.valid())
        return false;
    std::string ext;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot counts only after the last slash: "/a.b/pic" has no extension and becomes a BMP.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        ext = path.substr(dot + 1);
    // An extension of nothing but blanks is erased whole; " JPG" ends up as "jpg" after the loop
    // below.
    ext.erase(0, ext.find_first_not_of(' ') == std::string::npos ? ext.size() : ext.find_first_not_of(' '));
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != "jpg")
        return writeBmpFile(picture, path);
    // The rows top-down, as the JPEG writer takes them.
    const int w = picture.width();
    const int h = picture.height();
    // Rows are packed without padding, so at 10 pixels each takes 30 bytes here, and that same
    // width * 3 is passed on as the stride.
    std::vector<std::uint8_t> topDown(std::size_t(w) * 3 * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(topDown.data() + std::size_t(y) * std::size_t(w) * 3, picture.topRow(y),
                    std::size_t(w) * 3);
    return writeJpegFile(topDown.data(), w, path, h, std::size_t(w) * 3);
}

} // namespace Vorel
