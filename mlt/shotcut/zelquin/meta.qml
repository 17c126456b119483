import QtQuick 2.0
import org.shotcut.qml 1.0

// Shotcut's filter list entry for the MLT filter zelquin (installed beside Shotcut's own
// filters, in share/shotcut/qml/filters/zelquin).
Metadata {
    type: Metadata.Filter
    name: qsTr("Zelquin: Time-lapse Cleaner")
    keywords: qsTr('bird speck dust time-lapse timelapse transient remove', 'search keywords for the Zelquin video filter') + ' zelquin'
    objectName: 'zelquin'
    mlt_service: 'zelquin'
    qml: 'ui.qml'

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['threshold', 'search_radius', 'padding_radius', 'blend_radius']
        parameters: [
            Parameter {
                name: qsTr('Threshold')
                property: 'threshold'
                isCurve: true
                minimum: 0
                maximum: 10
            },
            Parameter {
                name: qsTr('Search radius')
                property: 'search_radius'
                isCurve: true
                minimum: 0
                maximum: 50
            },
            Parameter {
                name: qsTr('Padding radius')
                property: 'padding_radius'
                isCurve: true
                minimum: 0
                maximum: 20
            },
            Parameter {
                name: qsTr('Blend radius')
                property: 'blend_radius'
                isCurve: true
                minimum: 0
                maximum: 20
            }
        ]
    }
}
