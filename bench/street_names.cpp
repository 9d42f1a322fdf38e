// The street answer for points, for street_bench.sh: street_names PACKAGE < POINTS, where
// each line of POINTS is "lat lon"; prints "name<TAB>metres" of the nearest named road
// within 500 m, or "-", a line per point.
#include <cstdio>
#include <iostream>
#include <string>

#include "streets/street_finder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: street_names PACKAGE < POINTS\n", stderr);
        return 2;
    }
    std::vector<std::string> problems;
    const auto maps = cellspot::streets::vectorMapsOnMachine(argv[1], "", &problems);
    for (const std::string& problem : problems) {
        std::cerr << problem << '\n';
    }
    if (maps.empty()) {
        return 1;
    }
    const cellspot::streets::StreetFinder finder([&maps] { return maps; });
    double lat = 0;
    double lon = 0;
    while (std::cin >> lat >> lon) {
        const auto road = finder.find(lat, lon).road;
        if (road) {
            std::printf("%s\t%.1f\n", road->name.c_str(), road->distanceMetres);
        } else {
            std::puts("-");
        }
    }
    return 0;
}
