// Every refusal names the field that stands in the way, the value the file holds, and what
// vornimg reads instead, so that a user can tell a damaged file from an unusual one.
#include "tiff_plan.h"

#include "errors.h"
#include "picture.h"

namespace vornimg {

namespace {

constexpr std::uint16_t kMaxSamples = 7;  // the codec's planar walk keeps at most 7 planes

// Never returns, which lets the checks below end a switch case without a break. The text in what
// continues a sentence that starts with name; the full stop is added here.
[[noreturn]] void refuse(const std::string& name, const std::string& what) {
    fail(name + " " + what + ".");
}

std::string bits_text(std::uint16_t bits) { return std::to_string(bits) + "-bit"; }

// The checks that do not depend on the kind of picture. The plan functions rely on what holds
// afterwards: 1 to 7 samples per pixel, fewer extra samples than samples, and a known fill order,
// predictor and planar layout.
void check_common(const TiffDir& d, const std::string& name) {
    if (d.compression != COMPRESSION_LZW) {
        refuse(name, "uses " + tiff_compression_name(d.compression) +
                         " compression; only LZW-compressed TIFFs are supported");
    }
    if (!d.has_photometric) refuse(name, "has no PhotometricInterpretation field");
    switch (d.sample_format) {
        case SAMPLEFORMAT_UINT:
        case SAMPLEFORMAT_VOID: break;  // undefined data: libtiff reads it as unsigned
        case SAMPLEFORMAT_INT:
            refuse(name, "has signed integer samples; vornimg reads unsigned samples");
        case SAMPLEFORMAT_IEEEFP:
            refuse(name, "has floating-point samples; vornimg reads unsigned integer samples");
        default:
            refuse(name, "has complex or unknown samples (SampleFormat " +
                             std::to_string(d.sample_format) +
                             "); vornimg reads unsigned integer samples");
    }
    // The sample format is known to be unsigned by now, so predictor 3 cannot fit. It is tested
    // before the general check, which would call it unknown.
    if (d.predictor == 3)
        refuse(name,
               "uses the floating-point predictor (3), which belongs to floating-point samples");
    if (d.predictor != PREDICTOR_NONE && d.predictor != PREDICTOR_HORIZONTAL) {
        refuse(name, "has an unknown Predictor " + std::to_string(d.predictor) +
                         "; vornimg reads 1 (none) and 2 (horizontal)");
    }
    if (d.predictor == PREDICTOR_HORIZONTAL && d.bits != 8 && d.bits != 16) {
        refuse(name, "uses the horizontal predictor on " + bits_text(d.bits) +
                         " samples; vornimg undoes it on 8- and 16-bit samples");
    }
    if (d.fill_order != FILLORDER_MSB2LSB && d.fill_order != FILLORDER_LSB2MSB) {
        refuse(name,
               "has an invalid FillOrder " + std::to_string(d.fill_order) + "; it must be 1 or 2");
    }
    if (d.planar != PLANARCONFIG_CONTIG && d.planar != PLANARCONFIG_SEPARATE) {
        refuse(name, "has an invalid PlanarConfiguration " + std::to_string(d.planar) +
                         "; it must be 1 or 2");
    }
    if (d.samples == 0 || d.samples > kMaxSamples) {
        refuse(name, "has " + std::to_string(d.samples) +
                         " samples per pixel; vornimg reads 1 to " + std::to_string(kMaxSamples));
    }
    // At least one sample must be left for colour, which also keeps the differences below above
    // zero.
    if (d.extra_samples >= d.samples) {
        refuse(name, "lists " + std::to_string(d.extra_samples) + " extra samples but has only " +
                         std::to_string(d.samples) + " samples per pixel");
    }
    // Example: RGB with 4 samples, 2 of them extra, leaves 2 colour samples where 3 are needed.
    // tiff_dir_read has already counted any surplus as extra, so after this check a known
    // interpretation has exactly its own number of colour samples. An unknown one gives 0
    // channels, skips the check and is refused by the switch in tiff_plan.
    const std::uint16_t channels = tiff_colour_channels(d.photometric);
    if (channels > 0 && d.samples - d.extra_samples < channels) {
        refuse(name, "is " + tiff_photometric_name(d.photometric) + " with " +
                         std::to_string(d.samples - d.extra_samples) + " colour sample" +
                         (d.samples - d.extra_samples == 1 ? "" : "s") + " per pixel; it needs " +
                         std::to_string(channels));
    }
}

// Plans WhiteIsZero and BlackIsZero alike, with the same ramp as palette; the codec learns which
// of the two it has from the photometric value that tiff_codec_run passes on.
TiffPlan plan_grey(const TiffDir& d, const std::string& name, bool planar) {
    TiffPlan plan;
    plan.planar = planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
    if (d.bits != 1 && d.bits != 2 && d.bits != 4 && d.bits != 8 && d.bits != 16) {
        refuse(name, "has " + bits_text(d.bits) +
                         " grey samples; vornimg reads grey samples of 1, 2, 4, 8 or 16 bits");
    }
    if (d.extra_samples > 1) {
        refuse(name, "has " + std::to_string(d.extra_samples) +
                         " extra samples beside its grey sample; vornimg reads at most one");
    }
    // Together with the check above, this means that a file with an extra sample has exactly two
    // samples, of 8 or 16 bits each.
    if (d.extra_samples == 1 && d.bits < 8) {
        refuse(name, "has an extra sample beside " + bits_text(d.bits) +
                         " grey samples; vornimg reads one beside 8- and 16-bit grey only");
    }
    if (d.extra_samples == 1 && d.bits == 16 && planar) {
        refuse(name,
               "has 16-bit grey and extra samples in separate planes; vornimg reads those in one "
               "plane only");
    }
    if (d.bits == 2) {
        // The planar walk widens 2-bit grey to 4-bit pixels; one sample is one plane.
        plan.planar = PLANARCONFIG_SEPARATE;
        plan.bitmap_bits = 4;
        plan.palette = picture_grey_ramp(2);
        // A 4-bit bitmap can index 16 entries, so the ramp for 2-bit grey is filled up with black.
        // The grey flag stays false on this path, and TiffPages::read settles it by looking at the
        // palette.
        plan.palette.resize(16, VornRgbQuad{0, 0, 0, 0});
        return plan;
    }
    plan.bitmap_bits =
        d.bits == 16 ? 8 : d.bits;  // the codec keeps the high byte, or the grey of a pair
    // An extra sample gets this far only beside 8- or 16-bit grey, so the bitmap has 8 bits either
    // way.
    if (d.extra_samples == 1) plan.bitmap_bits = 8;
    plan.palette = picture_grey_ramp(plan.bitmap_bits);
    plan.grey = true;
    return plan;
}

// The samples stay indexes at their own depth. The plan's planar value keeps its default of 1,
// since planar is true only for files with more than one sample and those are refused below.
TiffPlan plan_palette(const TiffDir& d, const std::string& name, bool planar) {
    if (d.bits != 1 && d.bits != 4 && d.bits != 8) {
        refuse(name, "has " + bits_text(d.bits) +
                         " palette samples; vornimg reads palette samples of 1, 4 or 8 bits");
    }
    if (d.colormap[0].empty()) refuse(name, "is a palette image without a ColorMap field");
    if (planar)
        refuse(name,
               "has palette samples with extra samples in separate planes; vornimg reads those in "
               "one plane only");
    TiffPlan plan;
    plan.bitmap_bits = d.bits;
    // ColorMap entries have 16 bits and come as red, green, blue; the bitmap palette takes the
    // high bytes with blue first. Red 0xFFFF, green 0x8000 and blue 0 become 0, 128, 255.
    for (std::size_t i = 0; i < d.colormap[0].size(); ++i) {
        plan.palette.push_back(VornRgbQuad{static_cast<std::uint8_t>(d.colormap[2][i] >> 8),
                                           static_cast<std::uint8_t>(d.colormap[1][i] >> 8),
                                           static_cast<std::uint8_t>(d.colormap[0][i] >> 8), 0});
    }
    return plan;
}

// The bitmap has 24 bits whatever the subsampling; the factors and coefficients checked here reach
// the codec through the context that tiff_codec_run makes.
TiffPlan plan_ycbcr(const TiffDir& d, const std::string& name, bool planar) {
    if (d.bits != 8)
        refuse(name, "has " + bits_text(d.bits) +
                         " YCbCr samples; vornimg reads YCbCr samples of 8 bits");
    if (d.extra_samples > 0)
        refuse(name, "has extra samples beside YCbCr; vornimg reads YCbCr without them");
    const auto ok = [](std::uint16_t f) { return f == 1 || f == 2 || f == 4; };
    if (!ok(d.sub_h) || !ok(d.sub_v)) {
        refuse(name, "has an invalid YCbCrSubSampling " + std::to_string(d.sub_h) + " x " +
                         std::to_string(d.sub_v) + "; each factor must be 1, 2 or 4");
    }
    // No other reader or writer at hand handles subsampled chroma planes, so their layout
    // (planes of W/Hs x H/Vs samples) is not taken on trust.
    if (planar && (d.sub_h != 1 || d.sub_v != 1)) {
        refuse(name,
               "has subsampled YCbCr samples in separate planes; vornimg reads subsampled YCbCr in "
               "one plane only");
    }
    for (float c : d.luma) {
        // Written as a negated test so that NaN is refused too, since every comparison with it is
        // false. 0 and 1 themselves are also refused.
        if (!(c > 0.0f && c < 1.0f))
            refuse(name, "has invalid YCbCrCoefficients; each must lie between 0 and 1");
    }
    TiffPlan plan;
    plan.planar = planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
    plan.bitmap_bits = 24;
    return plan;
}

}  // namespace

// Runs check_common first, because the branches below take its guarantees for granted, then
// chooses the bitmap by photometric interpretation.
TiffPlan tiff_plan(const TiffDir& d, const std::string& name, bool keep_cmyk) {
    check_common(d, name);
    // With one sample per pixel both layouts are the same, so a one-sample file marked as separate
    // is not treated as planar. TiffPages::read takes its number of planes from the plan, not from
    // the file's field.
    const bool planar = d.planar == PLANARCONFIG_SEPARATE && d.samples > 1;
    TiffPlan plan;
    plan.planar = planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
    switch (d.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK: return plan_grey(d, name, planar);
        case PHOTOMETRIC_PALETTE: return plan_palette(d, name, planar);
        case PHOTOMETRIC_RGB:
            // 16-bit RGB reaches the bitmap as the high byte of every sample.
            if (d.bits != 8 && d.bits != 16)
                refuse(name, "has " + bits_text(d.bits) +
                                 " RGB samples; vornimg reads RGB samples of 8 or 16 bits");
            // Extra samples do not deepen the bitmap: RGB with 4 samples still gets 24 bits.
            plan.bitmap_bits = 24;
            return plan;
        case PHOTOMETRIC_CIELAB:
            if (d.bits != 8)
                refuse(name, "has " + bits_text(d.bits) +
                                 " CIELab samples; vornimg reads CIELab samples of 8 bits");
            plan.bitmap_bits = 24;
            return plan;
        case PHOTOMETRIC_SEPARATED:
            if (d.bits != 8 && d.bits != 16)
                refuse(name, "has " + bits_text(d.bits) +
                                 " CMYK samples; vornimg reads CMYK samples of 8 or 16 bits");
            // The same flag sets the colour space level in tiff_codec_run, so the depth chosen
            // here and the level must come from one setting.
            plan.bitmap_bits = keep_cmyk ? 32 : 24;
            return plan;
        case PHOTOMETRIC_YCBCR: return plan_ycbcr(d, name, planar);
        default:
            // Transparency masks and the ICC and ITU forms of Lab end here too, although their
            // channel counts are known.
            refuse(name, "has the photometric interpretation " +
                             tiff_photometric_name(d.photometric) +
                             ", which vornimg does not read");
    }
}

}  // namespace vornimg
