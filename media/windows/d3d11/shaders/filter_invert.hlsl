// Invert: each colour byte becomes 255 minus itself, alpha kept (PMA: on the straight colour).
#include "filter_common.hlsli"

float4 main(PixelIn input) : SV_TARGET0
{
    float4 texel = SourceBytes(input);
    return StoreColour(255.0 - LoadColour(texel), texel.a);
}
