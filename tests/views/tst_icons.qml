import QtQuick
import QtTest
import Quillmore.Shell
import Quillmore.Views

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: iconComponent
        Icon { size: 32 }
    }

    TestCase {
        name: "Icons"
        when: windowShown

        // Whether the image holds a pixel of about the tint colour.
        function hasPixelOf(image, width, height, tint) {
            for (let y = 0; y < height; ++y) {
                for (let x = 0; x < width; ++x) {
                    const p = image.pixel(x, y)
                    if (p.a > 0.9 && Math.abs(p.r - tint.r) < 0.05 && Math.abs(p.g - tint.g) < 0.05
                            && Math.abs(p.b - tint.b) < 0.05)
                        return true
                }
            }
            return false
        }

        function test_everyMappedSymbolDraws() {
            const tint = Qt.rgba(0.8, 0.1, 0.3, 1)
            verify(Icons.symbols.length >= 37)
            for (const symbol of Icons.symbols) {
                const icon = createTemporaryObject(iconComponent, root, { name: symbol, color: tint })
                tryCompare(icon, "status", Image.Ready)
                compare(icon.sourceSize.width, 32, symbol)
                const image = grabImage(icon)
                verify(hasPixelOf(image, icon.width, icon.height, tint), symbol + " draws nothing in its colour")
                verify(String(Icons.source(symbol)) === "qrc:/icons/" + symbol + ".svg", symbol)
            }
        }

        function test_symbolsTheViewsUse_data() {
            // Every symbol the Parts' presentation tables and pages name.
            // Qt 6.4's qmllint takes an array literal for a list without Array methods.
            return ["sparkles", "hammer", "shippingbox", "app.dashed", "chart.pie", "list.bullet.rectangle",
                    "gearshape", "questionmark.circle", "circle.lefthalf.filled", "sun.max", "moon",
                    "dot.radiowaves.left.and.right", "magnifyingglass", "stop.fill", "arrow.clockwise",
                    "arrow.counterclockwise", "arrow.right", "arrow.uturn.backward", "checkmark",
                    "checkmark.circle", "checkmark.circle.fill", "checkmark.shield", "minus.circle",
                    "exclamationmark.triangle", "exclamationmark.triangle.fill", "xmark", "xmark.bin",
                    "trash", "chevron.left", "chevron.right", "externaldrive", "folder", "plus", "circle",
                    "envelope", "doc.on.doc", "checklist"].map(s => ({ tag: s, symbol: s })) // qmllint disable type
        }

        function test_symbolsTheViewsUse(row) {
            verify(Icons.symbols.indexOf(row.symbol) >= 0, row.symbol + " is not in the icon table")
        }

        function test_unmappedSymbolDrawsNothing() {
            const icon = createTemporaryObject(iconComponent, root, { name: "no.such.symbol" })
            tryCompare(icon, "status", Image.Error)
            compare(String(Icons.source("no.such.symbol")), "")
        }
    }
}
