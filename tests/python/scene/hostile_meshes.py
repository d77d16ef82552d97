"""Mesh files with node graphs that are cyclic, very deep or that multiply when expanded."""

import base64
import io
import json
import struct
import zipfile

# One triangle, as a COLLADA geometry with the id "g".
_GEOMETRY = """<library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="pa" count="{count}">{floats}</float_array>
<technique_common><accessor source="#pa" count="{vertices}" stride="3">
<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
</accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="{triangles}"><input semantic="VERTEX" source="#v" offset="0"/><p>{indices}</p></triangles>
</mesh></geometry></library_geometries>"""

PLACE_GEOMETRY = '<instance_geometry url="#g"/>'


def collada(scene_nodes, library_nodes="", triangles=1):
    """A COLLADA document: `triangles` separate triangles as geometry "g", the given library
    nodes and the nodes of the visual scene "scene"."""
    floats = " ".join(f"{3 * t} 0 0 {3 * t + 1} 0 0 {3 * t} 1 0" for t in range(triangles))
    geometry = _GEOMETRY.format(
        count=9 * triangles,
        floats=floats,
        vertices=3 * triangles,
        triangles=triangles,
        indices=" ".join(str(i) for i in range(3 * triangles)),
    )
    library = f"<library_nodes>{library_nodes}</library_nodes>" if library_nodes else ""
    return f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><unit meter="1"/><up_axis>Z_UP</up_axis></asset>
{geometry}
{library}
<library_visual_scenes><visual_scene id="scene">{scene_nodes}</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>"""


def nested_collada(depth, step=1 / 1024):
    """`depth` nodes inside each other, each moved by `step` along x; the innermost holds the triangle."""
    opening = f"<node><translate>{step} 0 0</translate>"
    return collada(opening * depth + PLACE_GEOMETRY + "</node>" * depth)


def doubling_collada(levels, triangles=1):
    """Library node n{k} places n{k-1} twice, so n{levels} expands to 2**levels copies of the geometry."""
    library = f'<node id="n0">{PLACE_GEOMETRY}</node>' + "".join(
        f'<node id="n{k}"><instance_node url="#n{k - 1}"/><instance_node url="#n{k - 1}"/></node>'
        for k in range(1, levels + 1)
    )
    return collada(f'<node id="top"><instance_node url="#n{levels}"/></node>', library, triangles)


def gltf(nodes):
    """A glTF 2 document whose scene starts at node 0; `{"mesh": 0}` places one triangle."""
    points = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    return json.dumps(
        {
            "asset": {"version": "2.0"},
            "scene": 0,
            "scenes": [{"nodes": [0]}],
            "nodes": nodes,
            "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
            "accessors": [
                {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}
            ],
            "bufferViews": [{"buffer": 0, "byteLength": len(points)}],
            "buffers": [
                {
                    "byteLength": len(points),
                    "uri": "data:application/octet-stream;base64," + base64.b64encode(points).decode(),
                }
            ],
        },
        separators=(",", ":"),
    )


def chained_gltf(length, step=1 / 1024):
    """A chain of `length` nodes, each the only child of the one before and moved by `step` along x."""
    nodes = [{"children": [k + 1], "translation": [step, 0, 0]} for k in range(length - 1)]
    return gltf(nodes + [{"mesh": 0, "translation": [step, 0, 0]}])


def zipped(name, text):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(name, text)
    return buffer.getvalue()


SELF_PLACING = collada(f'<node id="a">{PLACE_GEOMETRY}<instance_node url="#a"/></node>')

# name: (file name, content, what the error says)
HOSTILE = {
    "node placing itself": ("self.dae", SELF_PLACING, "cycle through node 'a'"),
    "two nodes placing each other": (
        "pair.dae",
        collada(
            f'<node id="a">{PLACE_GEOMETRY}<instance_node url="#b"/></node>',
            '<node id="b"><instance_node url="#c"/></node><node id="c"><instance_node url="#b"/></node>',
        ),
        "cycle",
    ),
    "node placing its visual scene": (
        "scene.dae",
        collada(f'<node id="a">{PLACE_GEOMETRY}<node><instance_node url="#scene"/></node></node>'),
        "cycle",
    ),
    "reference by name, written as a character reference": (
        "named.dae",
        collada(f'<node name="a">{PLACE_GEOMETRY}<instance_node url="&#35;a"/></node>'),
        "cycle",
    ),
    "cycle under a name that is no .dae": ("self.xml", SELF_PLACING, "cycle"),
    "cycle inside a COLLADA archive": ("self.zae", zipped("model.dae", SELF_PLACING), "COLLADA archive"),
    "COLLADA nodes nested past the limit": ("deep.dae", nested_collada(300_000), "nested more than"),
    "COLLADA instances doubling 20 times": ("doubling.dae", doubling_collada(20), "more than 262144 nodes"),
    "glTF children doubling 20 times": (
        "doubling.gltf",
        gltf([{"children": [k + 1, k + 1]} for k in range(20)] + [{"mesh": 0}]),
        "more than 262144 nodes",
    ),
    "JSON nested 5 million deep": (
        "nested.gltf",
        '{"asset":{"version":"2.0"},"extras":' + "[" * 5_000_000 + "]" * 5_000_000 + "}",
        "nested more than",
    ),
    "a large mesh placed 65536 times": ("placed.dae", doubling_collada(16, triangles=500), "place its meshes"),
}
