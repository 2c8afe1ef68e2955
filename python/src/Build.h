// kelvara.build: a packed tree file from arrays of points and values, in one call without the GIL; and the
// build options it shares with kelvara.builder.
#pragma once

#include <pybind11/pybind11.h>

#include "cOwnedOptions.h"

void Build(pybind11::handle path, pybind11::handle points, pybind11::handle values, pybind11::handle bits,
           pybind11::handle nodeSize, double fill, pybind11::handle memoryBytes, bool overwrite,
           pybind11::handle threads);
// Node size, leaf fill, sort memory, overwrite and the sorts' threads, each checked.
void SetBuildOptions(const cOwnedOptions& options, pybind11::handle nodeSize, double fill,
                     pybind11::handle memoryBytes, bool overwrite, pybind11::handle threads);
