#pragma once

// The platform imaging factory behind the last reader of the image loading chain, created and
// released with the image module.
namespace DiVod {

// Always 0: a missing factory only means the platform reader declines every image.
int Wic_CreateFactory();
int Wic_ReleaseFactory();

// 1 once the factory has been created (and ever after): the chain then tries the built-in readers
// before the platform one.
int Wic_IsBuiltInFirst();

}  // namespace DiVod
