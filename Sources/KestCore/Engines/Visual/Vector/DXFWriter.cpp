/*
 * Builds the drawing as one string of group-code and value line pairs, in a single pass over the
 * outlines.
 */
#include "KestCore/Engines/Visual/Vector/DXFWriter.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"

namespace KestCore::DXFWriter {

std::string r12(const std::vector<Polyline>& lines, std::optional<double> flipHeight) {
    std::string out = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (const Polyline& line : lines) {
        if (line.points.size() < 2) continue;
        // Group 66 set to 1 announces VERTEX records, which the SEQEND after the loop must end.
        out += "0\nPOLYLINE\n8\n0\n66\n1\n70\n";
        out += line.closed ? "1" : "0";
        out += "\n10\n0\n20\n0\n30\n0\n";
        for (const Point& p : line.points) {
            out += "0\nVERTEX\n8\n0\n10\n";
            out += Numbers::fixed(p.x, 4);
            out += "\n20\n";
            // With a flip height of 100, a y of 30 becomes 70.
            out += Numbers::fixed(flipHeight ? *flipHeight - p.y : p.y, 4);
            out += "\n30\n0\n";
        }
        out += "0\nSEQEND\n8\n0\n";
    }
    out += "0\nENDSEC\n0\nEOF\n";
    return out;
}

} // namespace KestCore::DXFWriter
