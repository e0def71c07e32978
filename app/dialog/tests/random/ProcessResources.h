#pragma once
// What a process holds that a finished pass must give back: its threads and
// its open descriptors (handles). Each OS counts them its own way
// (random/<os>/ProcessResources.cpp); a count the OS cannot give reliably is
// empty and is not compared.

#include <cstddef>
#include <optional>

namespace random_pass {

struct ProcessResources {
    std::optional<size_t> threads;
    std::optional<size_t> descriptors;
};

ProcessResources CountProcessResources();

}  // namespace random_pass
