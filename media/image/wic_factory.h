#pragma once

// The platform imaging factory behind the last reader of the image loading chain, created and
// released with the image module.
namespace DiVod {

// Always 0: a missing factory only means the platform reader declines every image.
int Wic_CreateFactory();
int Wic_ReleaseFactory();

}  // namespace DiVod
