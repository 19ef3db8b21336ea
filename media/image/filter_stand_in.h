#pragma once

// stand-in until the image filters land: a filter over a graph, answering as if no filter
// existed (nothing is changed, -1).
namespace DiVod {

int Filter_Apply(int graph, int filterType, int parameter1, int parameter2);

}  // namespace DiVod
