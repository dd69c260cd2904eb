import QtQuick
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The storage bar on its own: segment widths, tooltips and clicks.
Item {
    id: root
    width: 600
    height: 200

    Component {
        id: barComponent
        StorageBar {
            width: 400
        }
    }
    SignalSpy {
        id: selectSpy
        signalName: "select"
    }

    TestCase {
        name: "StorageBar"
        when: windowShown

        // Lets the scene lay itself out after a change: the segments' row places them at its
        // next polish, which a loaded machine may not have run after one turn of the event loop.
        function settle(bar) {
            wait(30)
            const track = bar ? findChild(bar, "storageTrack") : null
            for (let i = 0; track && i < track.children.length; ++i)
                waitForItemPolished(track.children[i], 5000)
        }

        function make(segments) {
            const bar = createTemporaryObject(barComponent, root, { segments: segments })
            verify(bar)
            selectSpy.target = bar
            selectSpy.clear()
            settle(bar)
            return bar
        }
        function segment(bar, key) { return findChild(bar, "segment-" + key) }

        // W = 400; a segment is max(3, size × W ÷ total − 2) wide, total at least 1. When segments
        // held at 3 make the row longer than the bar, the widest gives up the excess, so the last
        // segment is never pushed out of sight.
        function test_widths_data() {
            return [
                { tag: "all zero", segments: [{ category: 0, size: 0 }, { category: 1, size: 0 }], widths: [3, 3] },
                { tag: "one category", segments: [{ category: 2, size: 5e9 }], widths: [398] },
                { tag: "three to one", segments: [{ category: 1, size: 750 }, { category: 2, size: 250 }], widths: [298, 98] },
                { tag: "a sliver keeps 3", segments: [{ category: 0, size: 1 }, { category: 3, size: 999999 }], widths: [3, 395] },
                { tag: "an unmeasured category", segments: [{ category: 0, size: 0 }, { category: 2, size: 100 }], widths: [3, 395] },
                { tag: "an unmeasured last category", segments: [{ category: 0, size: 5e6 }, { category: 1, size: 123.5e6 }, { category: 2, size: 0 }],
                  widths: [5e6 * 400 / 128.5e6 - 2, 123.5e6 * 400 / 128.5e6 - 2 - 3, 3] }
            ]
        }
        function test_widths(row) {
            const bar = make(row.segments)
            const keys = ["aiTool", "devLeftover", "modelCache", "appRemnant"]
            for (let i = 0; i < row.segments.length; ++i)
                fuzzyCompare(segment(bar, keys[row.segments[i].category]).width, row.widths[i], 1e-6)
            const last = segment(bar, keys[row.segments[row.segments.length - 1].category])
            verify(last.x + last.width <= 400 + 1e-6)
            compare(findChild(bar, "storageTrack").height, 16)
        }

        function test_toolTipsAndLegend() {
            const bar = make([{ category: 1, size: 1500000 }, { category: 2, size: 2000000000 }])
            compare(segment(bar, "devLeftover").toolTipText, "Dev Leftovers: " + Format.bytes(1500000))
            compare(segment(bar, "modelCache").toolTipText, "Models & Packages: " + Format.bytes(2000000000))
            const legend = findChild(bar, "storageLegend")
            compare(legend.children.length - 1, 2) // the two items and the Repeater
        }

        function test_clicks() {
            const bar = make([{ category: 0, size: 500 }, { category: 3, size: 500 }])
            const first = segment(bar, "aiTool")
            const second = segment(bar, "appRemnant")
            mouseClick(second, second.width / 2, 8)
            compare(selectSpy.count, 1)
            compare(selectSpy.signalArguments[0][0], Category.AppRemnant)
            // The 2-point gap between the segments belongs to neither.
            const gap = first.x + first.width + 1
            mouseClick(bar, gap, 8)
            compare(selectSpy.count, 1)
            mouseClick(first, 2, 8)
            compare(selectSpy.count, 2)
            compare(selectSpy.signalArguments[1][0], Category.AiTool)
        }
    }
}
