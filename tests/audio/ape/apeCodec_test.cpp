// The pieces of the Monkey's Audio codec: the vector and plain filter arithmetic agree, the range
// coder gives back every value, and the predictor runs both ways.
#include "audio/ape/apeCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmora::ape {
namespace {

class Bytes final : public ByteSink, public ByteSource {
public:
    void put(std::uint8_t b) override { data.push_back(b); }
    std::uint8_t refill() override { return at < data.size() ? data[at++] : 0; }
    std::vector<std::uint8_t> data;
    std::size_t at = 0;
};

std::uint32_t nextRandom(std::uint32_t& x) {
    x = x * 1103515245u + 12345u;
    return x >> 8;
}

TEST(ApeCodec, VectorAndPlainFilterArithmeticAgree) {
    std::uint32_t x = 5;
    for (unsigned n : {16u, 32u, 64u, 256u, 1280u}) {
        for (std::int32_t direction : {-5, 0, 7}) {
            std::vector<std::int16_t> input(n), coef(n), adapt(n);
            for (unsigned i = 0; i < n; ++i) {
                // Extremes included: their products overflow 32 bits when summed.
                input[i] = i % 7 == 0 ? -32768 : static_cast<std::int16_t>(nextRandom(x));
                coef[i] = i % 5 == 0 ? -32768 : static_cast<std::int16_t>(nextRandom(x));
                adapt[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(nextRandom(x) % 65) - 32);
            }
            std::vector<std::int16_t> coefPlain = coef;
            const std::int32_t fast = dotAndAdapt(input.data(), coef.data(), adapt.data(), n, direction);
            const std::int32_t plain = dotAndAdaptPlain(input.data(), coefPlain.data(), adapt.data(), n, direction);
            EXPECT_EQ(fast, plain) << n << " " << direction << " " << dotAndAdaptKind();
            EXPECT_EQ(coef, coefPlain) << n << " " << direction;
        }
    }
}

TEST(ApeCodec, RangeCoderGivesBackEveryValue) {
    std::vector<std::int32_t> values;
    std::uint32_t x = 11;
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<std::int32_t>(nextRandom(x) % 200) - 100);
    // Large values: the escape of the overflow model, then pivots of 16 bits and more.
    for (std::int32_t v : {1 << 20, -(1 << 22), (1 << 29) + 12345, -(1 << 30), 0x7FFFFFFF, -0x7FFFFFFF})
        for (int i = 0; i < 40; ++i) values.push_back(i % 2 ? v : v / (i + 1));
    for (int i = 0; i < 3000; ++i) values.push_back(static_cast<std::int32_t>(nextRandom(x)) - (1 << 23));
    for (int i = 0; i < 3000; ++i) values.push_back(0);

    Bytes bytes;
    RangeEncoder enc;
    ValueState es;
    enc.start(bytes);
    for (std::int32_t v : values) enc.encodeValue(v, es);
    enc.flush();
    const std::size_t length = bytes.data.size();
    bytes.data.push_back(0xAB);  // what follows the frame must not be touched

    RangeDecoder dec;
    ValueState ds;
    dec.start(bytes);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(dec.decodeValue(ds), values[i]) << i;
    dec.finish();
    EXPECT_EQ(bytes.at, length);  // the decoder ends where the encoder did
    EXPECT_EQ(ds.kSum, es.kSum);
}

TEST(ApeCodec, PredictorRunsBothWaysAtEveryLevel) {
    for (unsigned level = 0; level < kLevels; ++level) {
        Predictor enc, dec;
        ASSERT_TRUE(enc.init(*levelSpec(level)));
        ASSERT_TRUE(dec.init(*levelSpec(level)));
        std::uint32_t x = level + 1;
        std::int32_t cross = 0;
        std::int64_t residualSum = 0, sampleSum = 0;
        for (int i = 0; i < 5000; ++i) {
            const std::int32_t s = static_cast<std::int32_t>(20000 * __builtin_sin(i / 9.0)) +
                                   static_cast<std::int32_t>(nextRandom(x) % 64);
            const std::int32_t r = enc.encode(s, cross);
            ASSERT_EQ(dec.decode(r, cross), s) << level << " " << i;
            residualSum += r < 0 ? -r : r;
            sampleSum += s < 0 ? -s : s;
            cross = s / 3;
        }
        EXPECT_LT(residualSum * 10, sampleSum) << "the prediction should remove most of a sine";
    }
}

}  // namespace
}  // namespace velmora::ape
