import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

// The filter's form: the four settings with the tool's defaults, the view, the gap and the
// options beyond the plug-in (the scene-aware choice, exposure matching, whole objects).
Item {
    property var numbers: [
        {property: 'threshold', value: 6.5},
        {property: 'search_radius', value: 7},
        {property: 'padding_radius', value: 1},
        {property: 'blend_radius', value: 2}
    ]
    property var views: ['none', 'detected', 'alpha', 'outline']
    // max_marked below 0 turns the scene-aware choice off; 30 is the tool's suggestion.
    property real sceneOff: -1
    property real sceneSuggested: 30

    function isOn(name) {
        return ['1', 'true', 'yes', 'on'].indexOf(String(filter.get(name)).toLowerCase()) >= 0;
    }

    function setScene(on, percent) {
        filter.set('max_marked', on ? percent : sceneOff);
    }

    function setControls() {
        thresholdSlider.value = filter.getDouble('threshold');
        searchSlider.value = filter.getDouble('search_radius');
        paddingSlider.value = filter.getDouble('padding_radius');
        blendSlider.value = filter.getDouble('blend_radius');
        var view = views.indexOf(filter.get('view'));
        viewCombo.currentIndex = view < 0 ? 0 : view;
        gapSlider.value = filter.getDouble('gap');
        // Unset (a project from before the option) is off, as the filter reads it.
        var percent = String(filter.get('max_marked')) === '' ? sceneOff : filter.getDouble('max_marked');
        sceneCheck.checked = percent >= 0;
        sceneSlider.value = percent >= 0 ? percent : sceneSuggested;
        exposureCheck.checked = isOn('match_exposure');
        wholeCheck.checked = isOn('whole');
    }

    width: 350
    height: 350
    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < numbers.length; ++i)
                filter.set(numbers[i].property, numbers[i].value);
            filter.set('view', 'none');
            filter.set('gap', 1);
            filter.set('max_marked', sceneOff);
            filter.set('match_exposure', 0);
            filter.set('whole', 0);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 3

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: ['threshold', 'search_radius', 'padding_radius', 'blend_radius', 'view', 'gap', 'max_marked',
                'match_exposure', 'whole']
            Layout.columnSpan: 2
            onPresetSelected: setControls()
        }

        Label {
            text: qsTr('Threshold')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: thresholdSlider

            minimumValue: 0
            maximumValue: 10
            stepSize: 0.05
            decimals: 2
            suffix: ' %'
            onValueChanged: filter.set('threshold', value)
        }

        Shotcut.UndoButton {
            onClicked: thresholdSlider.value = 6.5
        }

        Label {
            text: qsTr('Search radius')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: searchSlider

            minimumValue: 0
            maximumValue: 50
            stepSize: 1
            suffix: ' px'
            onValueChanged: filter.set('search_radius', value)
        }

        Shotcut.UndoButton {
            onClicked: searchSlider.value = 7
        }

        Label {
            text: qsTr('Padding radius')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: paddingSlider

            minimumValue: 0
            maximumValue: 20
            stepSize: 0.1
            decimals: 1
            suffix: ' px'
            onValueChanged: filter.set('padding_radius', value)
        }

        Shotcut.UndoButton {
            onClicked: paddingSlider.value = 1
        }

        Label {
            text: qsTr('Blend radius')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: blendSlider

            minimumValue: 0
            maximumValue: 20
            stepSize: 0.1
            decimals: 1
            suffix: ' px'
            onValueChanged: filter.set('blend_radius', value)
        }

        Shotcut.UndoButton {
            onClicked: blendSlider.value = 2
        }

        Label {
            text: qsTr('View')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: viewCombo

            implicitWidth: 200
            model: [qsTr('Repaired frame'), qsTr('Detected pixels'), qsTr('Change alpha'), qsTr('Outline')]
            onActivated: filter.set('view', views[currentIndex])
        }

        Shotcut.UndoButton {
            onClicked: {
                viewCombo.currentIndex = 0;
                filter.set('view', 'none');
            }
        }

        Label {
            text: qsTr('Gap')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: gapSlider

            minimumValue: 1
            maximumValue: 100
            stepSize: 1
            suffix: qsTr(' frames')
            onValueChanged: filter.set('gap', value)
        }

        Shotcut.UndoButton {
            onClicked: gapSlider.value = 1
        }

        CheckBox {
            id: sceneCheck

            text: qsTr('Scene-aware')
            Layout.alignment: Qt.AlignRight
            onClicked: setScene(checked, sceneSlider.value)
        }

        Shotcut.SliderSpinner {
            id: sceneSlider

            enabled: sceneCheck.checked
            minimumValue: 0
            maximumValue: 100
            stepSize: 1
            decimals: 1
            suffix: qsTr(' % marked at most')
            onValueChanged: if (sceneCheck.checked) setScene(true, value)
        }

        Shotcut.UndoButton {
            onClicked: {
                sceneCheck.checked = false;
                sceneSlider.value = sceneSuggested;
                setScene(false, sceneSuggested);
            }
        }

        Label {
        }

        CheckBox {
            id: exposureCheck

            text: qsTr('Match exposure')
            onClicked: filter.set('match_exposure', checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                exposureCheck.checked = false;
                filter.set('match_exposure', 0);
            }
        }

        Label {
        }

        CheckBox {
            id: wholeCheck

            text: qsTr('Whole objects')
            onClicked: filter.set('whole', checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                wholeCheck.checked = false;
                filter.set('whole', 0);
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
