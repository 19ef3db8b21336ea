#pragma once

// stand-in until the software renderer lands: the software-image handle type's start and end.
namespace DiVod {

int SoftImage_RegisterType();
int SoftImage_UnregisterType();
int SoftImage_DeleteAll();

}  // namespace DiVod
