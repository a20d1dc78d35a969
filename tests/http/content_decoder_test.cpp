/*
 * Checks that compressed HTTP bodies decode to the original text however they are split, and that
 * damaged, cut or over-expanding ones are refused. Small encoders built on zlib, Brotli and
 * Zstandard make the wire bytes from known text; decodeAll feeds these piecewise to a decoder and
 * then calls finish once, unless feeding already failed. The decoder learns only at finish that no
 * more bytes will come, so that call tells a complete stream from one that stops early.
 */
#include "http/content_decoder.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <string>

namespace arv {
namespace {

// windowBits as deflateInit2 takes them: 15 zlib, -15 raw, 31 gzip.
std::string deflateWith(const std::string& text, int windowBits) {
    // Zeroed allocator fields make zlib use its own allocator; deflateInit2 reads them, so they
    // must be set beforehand.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, text.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string brotliOf(const std::string& text) {
    // size goes in as the room available and comes back as the bytes written, which the later
    // resize depends on.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string zstdOf(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    // ZSTD_compress returns an error code through the same number as the length, so it is tested
    // before it serves as a size.
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

std::string samplePage() {
    std::string page = "<html><body>";
    for (int i = 0; i < 2000; ++i) page += "<p>line " + std::to_string(i) + " of the page</p>\n";
    return page + "</body></html>";
}

struct Decoded {
    DecodeStatus Status = DecodeStatus::More;
    std::string Out;
};

Decoded decodeAll(ContentCoding coding, const std::string& wire, std::size_t piece,
                  DecoderLimits limits = {}) {
    ContentDecoder decoder(coding, limits);
    Decoded d;
    // The loop goes on after Done, since another gzip member may follow; only a failure stops it
    // early. piece must not be zero, or at would never advance.
    for (std::size_t at = 0; at < wire.size() && d.Status != DecodeStatus::Failed; at += piece)
        d.Status = decoder.feed(wire.data() + at, std::min(piece, wire.size() - at), d.Out);
    if (d.Status != DecodeStatus::Failed) d.Status = decoder.finish(d.Out);
    return d;
}

struct CodingCase {
    const char* Name;
    ContentCoding Coding;
    std::string (*Encode)(const std::string&);
    bool Checked = true;  // the stream carries a check, so damage inside it is found
};

class Codings : public ::testing::TestWithParam<CodingCase> {};

TEST_P(Codings, DecodeWholeAndInPiecesAndFailWhenCutShort) {
    const CodingCase& c = GetParam();
    const std::string page = samplePage();
    const std::string wire = c.Encode(page);
    for (std::size_t piece : {wire.size(), std::size_t{1}, std::size_t{700}}) {
        const Decoded d = decodeAll(c.Coding, wire, piece);
        EXPECT_EQ(d.Status, DecodeStatus::Done) << c.Name << " piece " << piece;
        EXPECT_EQ(d.Out, page) << c.Name;
    }
    // Uncompressed data has no end mark of its own, so a cut in it cannot be noticed.
    if (c.Coding != ContentCoding::Identity) {
        const Decoded cut = decodeAll(c.Coding, wire.substr(0, wire.size() / 2), 512);
        EXPECT_EQ(cut.Status, DecodeStatus::Failed) << c.Name << ": a stream that ends early";
    }
    if (c.Checked && c.Coding != ContentCoding::Identity) {
        std::string broken = wire;
        for (std::size_t i = broken.size() / 3; i < broken.size() / 3 + 16; ++i) broken[i] = '\x55';
        EXPECT_EQ(decodeAll(c.Coding, broken, 512).Status, DecodeStatus::Failed) << c.Name << ": damaged";
    }
}

// Both deflate rows use the same coding, with and without the zlib wrapper, so the decoder has to
// tell them apart from the bytes. Raw deflate has no checksum and ZSTD_compress adds none by
// default, so for these two damage may go unnoticed and is not tested.
INSTANTIATE_TEST_SUITE_P(
    All, Codings,
    ::testing::Values(CodingCase{"identity", ContentCoding::Identity, [](const std::string& s) { return s; }},
                      CodingCase{"gzip", ContentCoding::Gzip,
                                 [](const std::string& s) { return deflateWith(s, 31); }},
                      CodingCase{"zlib deflate", ContentCoding::Deflate,
                                 [](const std::string& s) { return deflateWith(s, 15); }},
                      CodingCase{"raw deflate", ContentCoding::Deflate,
                                 [](const std::string& s) { return deflateWith(s, -15); }, false},
                      CodingCase{"br", ContentCoding::Brotli, brotliOf},
                      CodingCase{"zstd", ContentCoding::Zstd, zstdOf, false}),
    [](const ::testing::TestParamInfo<CodingCase>& param) {
        std::string name = param.param.Name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(ContentDecoder, NamesCodingsIgnoringCase) {
    EXPECT_EQ(contentCodingFor(""), ContentCoding::Identity);
    EXPECT_EQ(contentCodingFor(" GZip "), ContentCoding::Gzip);
    EXPECT_EQ(contentCodingFor("x-gzip"), ContentCoding::Gzip);
    EXPECT_EQ(contentCodingFor("Deflate"), ContentCoding::Deflate);
    EXPECT_EQ(contentCodingFor("br"), ContentCoding::Brotli);
    EXPECT_EQ(contentCodingFor("zstd"), ContentCoding::Zstd);
    EXPECT_EQ(contentCodingFor("gzip, br"), ContentCoding::Unknown);
    EXPECT_EQ(contentCodingFor("compress"), ContentCoding::Unknown);
}

TEST(ContentDecoder, RefusesABombBySizeAndByRatio) {
    // About 1 KB of gzip that expands to 1 GB: refused by the ratio long before the end.
    const std::string zeros(16u << 20, '\0');
    // 16 MiB of zeros shrink to roughly 16 KB; the check below makes sure that the expansion is
    // more than 160-fold.
    const std::string wire = deflateWith(zeros, 31);
    ASSERT_LT(wire.size(), 100u * 1024);
    EXPECT_EQ(decodeAll(ContentCoding::Gzip, wire, 4096).Status, DecodeStatus::Failed);

    DecoderLimits small;
    small.MaxDecoded = 1000;
    // Raising this floor to the largest 64-bit number leaves the 1000-byte limit to do the
    // refusing. The page is nearly 57 KB, and even a refused body must not put out more than the
    // limit.
    small.RatioFloor = UINT64_MAX;
    const Decoded bySize = decodeAll(ContentCoding::Gzip, deflateWith(samplePage(), 31), 4096, small);
    EXPECT_EQ(bySize.Status, DecodeStatus::Failed);
    EXPECT_LE(bySize.Out.size(), 1000u);
}

TEST(ContentDecoder, GzipMembersFollowOneAnother) {
    const std::string one = deflateWith("first ", 31);
    const std::string two = deflateWith("second", 31);
    // The pieces split inside the members, exactly between them, and not at all; in each case the
    // end of one member must not be taken for the end of the body.
    for (std::size_t piece : {std::size_t{1}, one.size(), std::size_t{4096}}) {
        const Decoded d = decodeAll(ContentCoding::Gzip, one + two, piece);
        EXPECT_EQ(d.Status, DecodeStatus::Done) << piece;
        EXPECT_EQ(d.Out, "first second") << piece;
    }
    // Bytes after the last member that begin no member are ignored, as browsers do.
    EXPECT_EQ(decodeAll(ContentCoding::Gzip, one + std::string(8, '\0'), 4096).Out, "first ");
}

TEST(ContentDecoder, EmptyBodyIsEmptyWhateverItsCoding) {
    // With nothing to feed, finish is called on an untouched decoder and reports Done, unlike a
    // stream that began and was cut.
    for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Brotli, ContentCoding::Zstd})
        EXPECT_EQ(decodeAll(coding, "", 1).Status, DecodeStatus::Done);
}

}  // namespace
}  // namespace arv
