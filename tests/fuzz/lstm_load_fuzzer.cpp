// libFuzzer target for LstmModel::loadJson. A model text may be anything a
// user drops into the preset folder, so loading must either succeed or throw
// one of the JSON library's exceptions, with no out-of-bounds access and no
// undefined behaviour; a loaded model must then run cleanly. Anything else,
// or any sanitizer report, is a crash.

#include "LstmModel.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto model = std::make_unique<LstmModel>();

    try
    {
        model->loadJson (reinterpret_cast<const char*> (data), size);
    }
    catch (const nlohmann::json::exception&)
    {
    }

    float block[32];
    for (int i = 0; i < 32; ++i)
        block[i] = 0.1f * (float) (i % 9) - 0.4f;

    model->reset();
    model->process (block, block, 32);
    model->processConditioned (block, 0.5f, block, 32);
    model->reset();
    return 0;
}
