// Writes the annotated copy of a picture from items given as JSON, and prints where it
// went: annotate-render photo.jpg items.json. The items are an array of objects with
// "shape" (pen, arrow, box, highlight, text, marker), "points" ([[x, y], ...], upright
// picture pixels), and optional "color", "width", "text" and "number". Not installed.
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"

#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <QGuiApplication>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: annotate-render PICTURE ITEMS.json\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    KestCore::ImageLayer::start();
    try {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[2]);
        std::stringstream text;
        text << in.rdbuf();
        KestCore::AnnotateDocument document;
        for (const KestCore::Json& entry : KestCore::JsonText::parse(text.str())) {
            const auto shape = KestCore::annotateShape(entry.at("shape").get<std::string>());
            if (!shape) throw std::runtime_error("unknown shape " + entry.at("shape").dump());
            std::vector<KestCore::Point> points;
            for (const KestCore::Json& point : entry.at("points")) points.push_back({point.at(0).get<double>(), point.at(1).get<double>()});
            KestCore::AnnotateItem item = KestCore::makeAnnotateItem(*shape, std::move(points), entry.value("color", 0),
                                                                     entry.value("width", 1), entry.value("text", ""));
            item.number = entry.value("number", 0);
            document.add(std::move(item));
        }
        std::cout << Kestrand::AnnotateRenderer::export_(argv[1], document.items).string() << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
