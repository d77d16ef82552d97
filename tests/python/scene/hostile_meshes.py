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


# ---- One tetrahedron in every format read, honest or lying about its size ----

TETRAHEDRON = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)]
FACES = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]


def _text(value):
    return repr(float(value)) if isinstance(value, (int, float)) else value  # "nan" and "inf" stay words


def binary_stl(vertices=TETRAHEDRON, faces=FACES, count=None):
    facets = b"".join(
        struct.pack("<3f", 0, 0, 0) + b"".join(struct.pack("<3f", *vertices[i]) for i in face) + b"\0\0"
        for face in faces
    )
    return b"binary tetrahedron".ljust(80, b" ") + struct.pack("<I", len(faces) if count is None else count) + facets


def ascii_stl(vertices=TETRAHEDRON, faces=FACES):
    facets = "".join(
        "facet normal 0 0 0\n outer loop\n"
        + "".join(f"  vertex {' '.join(map(_text, vertices[i]))}\n" for i in face)
        + " endloop\nendfacet\n"
        for face in faces
    )
    return f"solid tetrahedron\n{facets}endsolid tetrahedron\n"


def obj(vertices=TETRAHEDRON, faces=FACES):
    return "".join(f"v {' '.join(map(_text, v))}\n" for v in vertices) + "".join(
        f"f {a + 1} {b + 1} {c + 1}\n" for a, b, c in faces
    )


def off(vertices=TETRAHEDRON, faces=FACES, counts=None):
    vertex_count, face_count = counts or (len(vertices), len(faces))
    return (
        f"OFF\n{vertex_count} {face_count} 0\n"
        + "".join(f"{' '.join(map(_text, v))}\n" for v in vertices)
        + "".join(f"3 {a} {b} {c}\n" for a, b, c in faces)
    )


def _ply_header(encoding, vertex_count, face_count, count_type="uchar"):
    return (
        f"ply\nformat {encoding} 1.0\ncomment a tetrahedron\nelement vertex {vertex_count}\n"
        f"property float x\nproperty float y\nproperty float z\n"
        f"element face {face_count}\nproperty list {count_type} int vertex_indices\nend_header\n"
    )


def ply_ascii(vertices=TETRAHEDRON, faces=FACES, counts=None, face_lines=None):
    vertex_count, face_count = counts or (len(vertices), len(faces))
    lines = face_lines if face_lines is not None else [f"3 {a} {b} {c}" for a, b, c in faces]
    return (
        _ply_header("ascii", vertex_count, face_count)
        + "".join(f"{' '.join(map(_text, v))}\n" for v in vertices)
        + "".join(f"{line}\n" for line in lines)
    )


def ply_binary(vertices=TETRAHEDRON, faces=FACES, counts=None, list_count=3, count_type="uchar", endian="<"):
    vertex_count, face_count = counts or (len(vertices), len(faces))
    encoding = "binary_little_endian" if endian == "<" else "binary_big_endian"
    count_format = {"uchar": "B", "uint": "I"}[count_type]
    body = b"".join(struct.pack(endian + "3f", *v) for v in vertices) + b"".join(
        struct.pack(endian + count_format + "3i", list_count, *face) for face in faces
    )
    return _ply_header(encoding, vertex_count, face_count, count_type).encode() + body


VERTEX_INPUT = '<input semantic="VERTEX" source="#v" offset="0"/>'
TETRAHEDRON_INDICES = " ".join(str(i) for face in FACES for i in face)


def triangles(inputs, indices=TETRAHEDRON_INDICES, count=len(FACES)):
    return f'<triangles count="{count}">{inputs}\n<p>{indices}</p></triangles>'


def polylist(body):
    return f'<polylist count="{len(FACES)}">{body}</polylist>'


POLYGON_SIZES = "<vcount>" + "3 " * len(FACES) + "</vcount>"


# COLLADA: the tetrahedron as one <triangles> of geometry "g", placed by the node "top".
# `primitive` replaces the <triangles>, `sources` and `vertex_inputs` add to the mesh and its
# <vertices>, `libraries` go before the geometry, `place` is what "top" places, `positions` the
# array of the positions' accessor.
def collada_tetrahedron(vertices=TETRAHEDRON, faces=FACES, float_count=None, accessor_count=None,
                        triangle_count=None, top='<node id="top">', primitive=None, sources="", vertex_inputs="",
                        libraries="", version="1.4.1", place=PLACE_GEOMETRY, positions=None):
    floats = " ".join(" ".join(map(_text, v)) for v in vertices)
    indices = " ".join(str(i) for face in faces for i in face)
    primitive = primitive or triangles(VERTEX_INPUT, indices, triangle_count or len(faces))
    positions = positions or f'<float_array id="pa" count="{float_count or 3 * len(vertices)}">{floats}</float_array>'
    geometry = f"""<library_geometries><geometry id="g"><mesh>
<source id="p">{positions}
<technique_common><accessor source="#pa" count="{accessor_count or len(vertices)}" stride="3">
<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
</accessor></technique_common></source>{sources}
<vertices id="v"><input semantic="POSITION" source="#p"/>{vertex_inputs}</vertices>
{primitive}
</mesh></geometry></library_geometries>"""
    return f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="{version}">
<asset><unit meter="1"/><up_axis>Z_UP</up_axis></asset>
{libraries}
{geometry}
<library_visual_scenes><visual_scene id="scene">{top}{place}</node></visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>"""


IDENTITY = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
FLOAT = '<param type="float"/>'
MATRIX = '<param type="float4x4"/>'


def animation(index, target, params, key):
    """COLLADA animation `index`: two keys, each the numbers `key`, that set `target` through an
    accessor of the given <param>s."""
    stride = len(key.split())
    return f"""<animation id="a{index}">
<source id="t{index}"><float_array id="ta{index}" count="2">0 1</float_array><technique_common>
<accessor source="#ta{index}" count="2"><param name="TIME" type="float"/></accessor></technique_common></source>
<source id="o{index}"><float_array id="oa{index}" count="{2 * stride}">{key} {key}</float_array><technique_common>
<accessor source="#oa{index}" count="2" stride="{stride}">{params}</accessor></technique_common></source>
<sampler id="s{index}"><input semantic="INPUT" source="#t{index}"/>
<input semantic="OUTPUT" source="#o{index}"/></sampler>
<channel source="#s{index}" target="{target}"/></animation>"""


def animated_collada(transforms, *animations):
    """The tetrahedron under the node "top" with the given transforms, and the given animations."""
    return collada_tetrahedron(
        top=f'<node id="top">{transforms}', libraries=f"<library_animations>{''.join(animations)}</library_animations>"
    )


def coloured_collada(params):
    """The tetrahedron with a colour per vertex, read through an accessor of the given <param>s."""
    stride = params.count("<param")
    source = f"""<source id="c"><float_array id="ca" count="{4 * stride}">{"0.5 " * 4 * stride}</float_array>
<technique_common><accessor source="#ca" count="4" stride="{stride}">{params}</accessor></technique_common></source>"""
    return collada_tetrahedron(sources=source, vertex_inputs='<input semantic="COLOR" source="#c"/>')


RGBA = "".join(f'<param name="{channel}" type="float"/>' for channel in "RGBA")


def imaged_collada(holder):
    """The tetrahedron in a COLLADA 1.5 document with an image embedded as hex data in `holder`."""
    image = f'<image id="tex"><{holder}><hex format="png">{"89504E470D0A1A0A" * 32}</hex></{holder}></image>'
    return collada_tetrahedron(version="1.5.0", libraries=f"<library_images>{image}</library_images>")


def names(array, count, kind="Name_array"):
    """A COLLADA array of `count` names with the id `array`."""
    return f'<{kind} id="{array}" count="{count}">{" ".join(f"n{i}" for i in range(count))}</{kind}>'


def skinned_collada():
    """The tetrahedron bound to the joint "bone" by a skin, the joint named in a Name_array."""
    skin = f"""<library_controllers><controller id="skin"><skin source="#g">
<bind_shape_matrix>{IDENTITY}</bind_shape_matrix>
<source id="j"><Name_array id="ja" count="1">bone</Name_array><technique_common>
<accessor source="#ja" count="1"><param name="JOINT" type="name"/></accessor></technique_common></source>
<source id="m"><float_array id="ma" count="16">{IDENTITY}</float_array><technique_common>
<accessor source="#ma" count="1" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor>
</technique_common></source>
<source id="w"><float_array id="wa" count="1">1</float_array><technique_common>
<accessor source="#wa" count="1"><param name="WEIGHT" type="float"/></accessor></technique_common></source>
<joints><input semantic="JOINT" source="#j"/><input semantic="INV_BIND_MATRIX" source="#m"/></joints>
<vertex_weights count="{len(TETRAHEDRON)}"><input semantic="JOINT" source="#j" offset="0"/>
<input semantic="WEIGHT" source="#w" offset="1"/><vcount>{"1 " * len(TETRAHEDRON)}</vcount>
<v>{"0 0 " * len(TETRAHEDRON)}</v></vertex_weights></skin></controller></library_controllers>"""
    return collada_tetrahedron(
        libraries=skin,
        top='<node id="bone" sid="bone" name="bone" type="JOINT"></node><node id="top">',
        place='<instance_controller url="#skin"><skeleton>#bone</skeleton></instance_controller>',
    )


def gltf_buffer(vertices=TETRAHEDRON, faces=FACES):
    """The positions (12 bytes each), then the indices (three shorts per face) of a glTF tetrahedron."""
    points = b"".join(struct.pack("<3f", *v) for v in vertices)
    return points, b"".join(struct.pack("<3H", *face) for face in faces)


def gltf_tetrahedron(vertices=TETRAHEDRON, faces=FACES, binary=False, edit=None, uri=None):
    """glTF 2 with positions and indices in one buffer, embedded (or in the chunk of a .glb, or in
    the file `uri` names); `edit(document)` may change the JSON before it is written."""
    points, indices = gltf_buffer(vertices, faces)
    data = points + indices
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(vertices), "type": "VEC3"},
            {"bufferView": 1, "componentType": 5123, "count": 3 * len(faces), "type": "SCALAR"},
        ],
        "bufferViews": [
            {"buffer": 0, "byteLength": len(points)},
            {"buffer": 0, "byteOffset": len(points), "byteLength": len(indices)},
        ],
        "buffers": [{"byteLength": len(data)}],
    }
    if uri:
        document["buffers"][0]["uri"] = uri
    elif not binary:
        document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(data).decode()
    if edit:
        edit(document)
    text = json.dumps(document).encode()
    if not binary:
        return text
    text += b" " * (-len(text) % 4)
    data += b"\0" * (-len(data) % 4)
    chunks = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(data), b"BIN\0") + data
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


def setting(path, value):
    """An edit of a glTF document that sets the value at `path` (keys and indices)."""

    def edit(document):
        for key in path[:-1]:
            document = document[key]
        document[path[-1]] = value

    return edit


# name: (file name, content)
HONEST = {
    "binary STL": ("tetra.stl", binary_stl()),
    "ASCII STL": ("tetra.stl", ascii_stl()),
    "OBJ": ("tetra.obj", obj()),
    "OFF": ("tetra.off", off()),
    "ASCII PLY": ("tetra.ply", ply_ascii()),
    "binary PLY": ("tetra.ply", ply_binary()),
    "big-endian PLY": ("tetra.ply", ply_binary(endian=">")),
    "COLLADA": ("tetra.dae", collada_tetrahedron()),
    "COLLADA animated": (
        "animated.dae",
        animated_collada(
            f'<matrix sid="m">{IDENTITY}</matrix><rotate sid="r">0 0 1 0</rotate>',
            animation(0, "top/m", MATRIX, IDENTITY),
            animation(1, "top/r.ANGLE", FLOAT, "0"),
            animation(2, "top/m(3)(3)", FLOAT, "1"),
        ),
    ),
    "COLLADA polylist": (
        "polylist.dae",
        collada_tetrahedron(primitive=polylist(f"{VERTEX_INPUT}{POLYGON_SIZES}<p>{TETRAHEDRON_INDICES}</p>")),
    ),
    "COLLADA with colours": ("colours.dae", coloured_collada(RGBA)),
    "COLLADA with an embedded image": ("image.dae", imaged_collada("init_from")),
    "COLLADA skinned, its joints named": ("skinned.dae", skinned_collada()),
    "glTF": ("tetra.gltf", gltf_tetrahedron()),
    "binary glTF": ("tetra.glb", gltf_tetrahedron(binary=True)),
    "PLY by its content": ("tetra.mesh", ply_ascii()),
    "glTF by its content": ("tetra", gltf_tetrahedron()),
}

# The tester's two files: a 188-byte PLY declaring 500 million faces (text: the importer read its
# last line again for every face it lacked, to 15 GiB) and a 213-byte one declaring 400 million
# vertices (binary: the importer made room for all of them, 4.6 GiB).
PLY_FACES = (
    b"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    b"element face 500000000\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n0 1 0\n1 0 0\n3 0 1 2\n"
).ljust(188, b"\n")
PLY_VERTICES = (
    b"ply\nformat binary_little_endian 1.0\ncomment vertices that are not there\nelement vertex 400000000\n"
    b"property float x\nproperty float y\nproperty float z\nelement face 1\n"
    b"property list uchar int vertex_indices\nend_header\n"
).ljust(213, b"\0")

# Small files that declare far more than they hold: name: (file name, content, what the error says)
LYING = {
    "PLY declaring 500 million faces": ("faces.ply", PLY_FACES, "500000000"),
    "PLY declaring 400 million vertices": ("vertices.ply", PLY_VERTICES, "400000000"),
    "binary PLY list of 4 billion indices": ("list.ply", ply_binary(list_count=0xFFFFFFF0, count_type="uint"), "list"),
    "ASCII PLY list longer than its line": (
        "list.ply",
        ply_ascii(face_lines=["3 0 2 1", "3 0 1 3", "3 0 3 2", "1000000000 1 2 3"]),
        "1000000000 items",
    ),
    # The importer reads a last line without a line end on into the bytes of the line before it:
    # here its list count "1" becomes 1000000000.
    "ASCII PLY whose last line has no line end": (
        "stale.ply",
        ply_ascii(faces=FACES[:2], face_lines=["4 0 1 000000000 2", "     1"])[:-1],
        "line end",
    ),
    "PLY with a second vertex element": (
        "twice.ply",
        ply_ascii(counts=(4, 4)).replace("element face", "element vertex 9\nproperty float x\nelement face"),
        "more than one element of vertices",
    ),
    "binary STL declaring a billion triangles": ("big.stl", binary_stl(count=1_000_000_000), "1000000000 triangles"),
    "binary STL whose size check wraps at 32 bits": (
        "wrap.stl",
        binary_stl(faces=[], count=85899346) + b"\0" * 4,
        "85899346 triangles",
    ),
    "OFF declaring 500 million faces": ("faces.off", off(counts=(4, 500_000_000)), "500000000 faces"),
    "COLLADA float_array longer than its text": (
        "array.dae",
        collada_tetrahedron(float_count=1_000_000_000),
        "1000000000 values",
    ),
    "COLLADA triangles more than their indices": (
        "triangles.dae",
        collada_tetrahedron(triangle_count=1_000_000_000),
        "indices",
    ),
    "COLLADA accessor past its array": ("accessor.dae", collada_tetrahedron(accessor_count=1000), "the array holds 12"),
    "glTF accessor past its buffer view": (
        "view.gltf",
        gltf_tetrahedron(edit=setting(["accessors", 0, "count"], 400_000_000)),
        "400000000 elements",
    ),
    "glTF accessor without a buffer view": (
        "zeros.gltf",
        gltf_tetrahedron(edit=setting(["accessors", 0], {"componentType": 5126, "count": 400_000_000, "type": "VEC3"})),
        "no buffer view",
    ),
    "glTF sparse accessor without its views": (
        "sparse.gltf",
        gltf_tetrahedron(edit=setting(["accessors", 0, "sparse"], {"count": 1})),
        "sparse",
    ),
    "binary glTF JSON chunk of 4 GiB": (
        "chunk.glb",
        gltf_tetrahedron(binary=True)[:12] + struct.pack("<I", 0xFFFFFFF0) + gltf_tetrahedron(binary=True)[16:],
        "JSON chunk declares 4294967280 bytes",
    ),
    "glTF key given twice": (
        "twice.gltf",
        gltf_tetrahedron().replace(b'"count": 4', b'"count": 400000000, "count": 4'),
        "twice",
    ),
}


# ---- COLLADA files that would make the importer read or write outside its buffers ----

POSITION_INPUT = '<input semantic="POSITION" source="#p" offset="0"/>'

# name: (file name, content, what the error says)
OVERRUNS = {
    "COLLADA triangles without a VERTEX input": (
        "positions.dae",
        collada_tetrahedron(primitive=triangles(POSITION_INPUT)),
        '<triangles> has a <p> without a VERTEX input before it',
    ),
    "COLLADA triangles with their VERTEX input after their <p>": (
        "late.dae",
        collada_tetrahedron(primitive=triangles(f"<p>{TETRAHEDRON_INDICES}</p>{VERTEX_INPUT}", indices="")),
        "without a VERTEX input",
    ),
    "COLLADA polylist with its <p> before its <vcount>": (
        "sizes.dae",
        collada_tetrahedron(primitive=polylist(f"{VERTEX_INPUT}<p>{TETRAHEDRON_INDICES}</p>{POLYGON_SIZES}")),
        "<polylist> has a <p> before its <vcount>",
    ),
    "COLLADA animation of 17 values per key": (
        "seventeen.dae",
        animated_collada(f'<matrix sid="m">{IDENTITY}</matrix>', animation(0, "top/m", FLOAT * 17, "0 " * 17)),
        'channel target="top/m"> sets 17 values per key from number 0 of a transform, which holds 16',
    ),
    "COLLADA animation of two matrices per key": (
        "matrices.dae",
        animated_collada(f'<matrix sid="m">{IDENTITY}</matrix>', animation(0, "top/m", MATRIX * 2, IDENTITY * 2)),
        "sets 32 values per key",
    ),
    "COLLADA animation of 16 values from a rotation's angle on": (
        "angle.dae",
        animated_collada('<rotate sid="r">0 0 1 0</rotate>', animation(0, "top/r.ANGLE", FLOAT * 16, "0 " * 16)),
        "sets 16 values per key from number 3",
    ),
    "COLLADA animation of four values from a matrix's last number on": (
        "corner.dae",
        animated_collada(f'<matrix sid="m">{IDENTITY}</matrix>', animation(0, "top/m(3)(3)", FLOAT * 4, "0 0 0 0")),
        "sets 4 values per key from number 15",
    ),
    "COLLADA matrix animation read from an array of single numbers": (
        "stride.dae",
        animated_collada(f'<matrix sid="m">{IDENTITY}</matrix>', animation(0, "top/m", MATRIX, "1")),
        "reads 17 values (count 2, stride 1, offset 0), but the array holds 2",
    ),
    "COLLADA colours of eight numbers": (
        "colours.dae",
        coloured_collada(FLOAT * 8),
        "its COLOR input '#c' reads 8 numbers per vertex, but a colour holds 4",
    ),
    "COLLADA colours picked from a fifth number": (
        "fifth.dae",
        coloured_collada(RGBA.replace('name="R"', 'name="W"') + '<param name="R"/>'),
        "reads 5 numbers per vertex",
    ),
    "COLLADA image with hex data outside <init_from>": (
        "image.dae",
        imaged_collada("data"),
        '<image id="tex"> holds hex data in <data>, which the importer decodes past its end',
    ),
}
OVERRUNS.update(
    {
        "COLLADA morph-weight animation": (
            "morph.dae",
            animated_collada("", animation(0, "top/morph-weights(0)", FLOAT, "1")),
            'channel target="top/morph-weights(0)"> sets morph weights',
        ),
        "COLLADA morph-weight animation without a weight index": (
            "morph_x.dae",
            animated_collada("", animation(0, "top/morph-weights.X", FLOAT, "1")),
            "sets morph weights",
        ),
    }
)



def named_mesh_input(semantic, where, source="n"):
    """The tetrahedron with a `semantic` input, in its <vertices> or its <triangles>, whose
    accessor reads three names per vertex from the <Name_array id="na">."""
    accessor = f"""<technique_common><accessor source="#na" count="{len(TETRAHEDRON)}" stride="3">
<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
</accessor></technique_common>"""
    sources = f'<source id="{source}">{names("na", 3 * len(TETRAHEDRON))}{accessor}</source>'
    if source != "n":  # the input names a <source> around the one that holds the accessor
        sources = f'<source id="n">{sources}</source>'
    if where == "vertices":
        return collada_tetrahedron(sources=sources, vertex_inputs=f'<input semantic="{semantic}" source="#n"/>')
    return collada_tetrahedron(
        sources=sources, primitive=triangles(f'{VERTEX_INPUT}<input semantic="{semantic}" source="#n" offset="0"/>')
    )


# Mesh inputs are read as numbers; an array of names leaves the importer none (it followed a null pointer).
OVERRUNS.update(
    {
        "COLLADA positions from a Name_array": (
            "names.dae",
            collada_tetrahedron(positions=names("pa", 3 * len(TETRAHEDRON))),
            """its POSITION input '#p' reads numbers from the <Name_array id="pa">, which holds names""",
        ),
        "COLLADA positions from an IDREF_array": (
            "idrefs.dae",
            collada_tetrahedron(positions=names("pa", 3 * len(TETRAHEDRON), "IDREF_array")),
            '<IDREF_array id="pa">, which holds names',
        ),
        **{
            f"COLLADA {semantic} input of its {where} from a Name_array": (
                f"{semantic.lower()}.dae",
                named_mesh_input(semantic, where),
                f"""its {semantic} input '#n' reads numbers from the <Name_array id="na">""",
            )
            for semantic, where in [
                ("NORMAL", "triangles"),
                ("TEXCOORD", "vertices"),
                ("COLOR", "triangles"),
                ("TANGENT", "vertices"),
                ("TEXTANGENT", "triangles"),
                ("BINORMAL", "triangles"),
                ("TEXBINORMAL", "vertices"),
            ]
        },
        "COLLADA NORMAL input of a <source> around one with a Name_array": (
            "around.dae",
            named_mesh_input("NORMAL", "vertices", source="inner"),
            "its NORMAL input '#n' reads numbers from the <Name_array",
        ),
    }
)



def data_uri(media_type):
    points, indices = gltf_buffer()
    return f"data:{media_type};base64," + base64.b64encode(points + indices).decode()


# The importer keeps where a data URI's parts start in single chars of the URI: from byte 128 on
# they point before it, and a URI starting with the char 0x10 it takes for one it has done so with.
OVERRUNS.update(
    {
        "glTF data URI whose data starts past byte 127": (
            "long.gltf",
            gltf_tetrahedron(edit=setting(["buffers", 0, "uri"], data_uri("application/" + "x" * 120))),
            "its buffer 0 has a data URI whose data starts at byte 145",
        ),
        "glTF URI starting with the char 0x10": (
            "marked.gltf",
            gltf_tetrahedron(edit=setting(["buffers", 0, "uri"], "\x10\x7f" + data_uri("a")[2:])),
            "its buffer 0 has a URI that starts with the char 0x10",
        ),
    }
)


# ---- COLLADA files that fail one of Assimp's assertions (which would abort the process) ----

SKEW = "<skew>45 0 1 0 1 0 0</skew>"

# name: (file name, content, what the error says)
ASSERTING = {
    "COLLADA node with a <skew> transform": (
        "skew.dae",
        collada_tetrahedron(top=f'<node id="top">{SKEW}'),
        '<node id="top"> has a <skew> transform',
    ),
    "COLLADA image with an empty <init_from/>": (
        "init.dae",
        collada_tetrahedron(libraries='<library_images><image id="i"><init_from/></image></library_images>'),
        "Assimp's assertion 'out > ss.data' failed",
    ),
    "COLLADA triangles with two <p>": (
        "twice.dae",
        collada_tetrahedron(primitive=triangles(f"{VERTEX_INPUT}<p>{TETRAHEDRON_INDICES}</p>")),
        "Assimp's assertion 'actualPrimitives == numPrimitives' failed",
    ),
    "COLLADA polygons counting one more than their <p>s": (
        "polygons.dae",
        collada_tetrahedron(
            primitive=f'<polygons count="{len(FACES) + 1}">{VERTEX_INPUT}'
            + "".join(f"<p>{a} {b} {c}</p>" for a, b, c in FACES)
            + "</polygons>"
        ),
        "Assimp's assertion 'actualPrimitives == numPrimitives' failed",
    ),
}


# ---- Sparse glTF accessors, whose indices and values the importer reads where their offsets point ----


def sparse(count, indices=(1, 0, 5123), values=(0, 0), accessor=0):
    """An edit that makes an accessor sparse: `count` elements (None: no count), their indices from
    (buffer view, byte offset, component type), their values from (buffer view, byte offset). View 0
    holds the four positions (48 bytes), view 1 the twelve indices as shorts (24 bytes)."""

    def edit(document):
        block = {
            "indices": {"bufferView": indices[0], "byteOffset": indices[1], "componentType": indices[2]},
            "values": {"bufferView": values[0], "byteOffset": values[1]},
        }
        if count is not None:
            block["count"] = count
        document["accessors"][accessor]["sparse"] = block

    return edit


def both(*edits):
    def edit(document):
        for each in edits:
            each(document)

    return edit


def gltf_containers(edit):
    """The edited tetrahedron in each way glTF holds its data: {container: {file name: content}},
    the file to read first."""
    points, indices = gltf_buffer()
    return {
        "embedded": {"sparse.gltf": gltf_tetrahedron(edit=edit)},
        ".bin": {"sparse.gltf": gltf_tetrahedron(edit=edit, uri="sparse.bin"), "sparse.bin": points + indices},
        ".glb": {"sparse.glb": gltf_tetrahedron(binary=True, edit=edit)},
    }


# An offset far past both views: reading there killed the process.
FAR = 1_000_000

# Patches vertex 2 with its own position, its index (2) taken from the index list.
HONEST_SPARSE = sparse(1, indices=(1, 2, 5123), values=(0, 24))

# name: ({file name: content}, what the error says, or None where the file loads)
SPARSE = {
    **{
        f"sparse count {count} past its views, {container}": (files, f"replaces {count} of its 4 elements")
        for count in (2**32, 2**32 + 1)
        for container, files in gltf_containers(sparse(count, indices=(1, FAR, 5123), values=(0, FAR))).items()
    },
    **{f"sparse vertex, {container}": (files, None) for container, files in gltf_containers(HONEST_SPARSE).items()},
    # The float 1.0 read as an unsigned int.
    "sparse index past the accessor's count": (
        {"index.gltf": gltf_tetrahedron(edit=sparse(1, indices=(0, 12, 5125)))},
        "sparse index 0 is 1065353216, but the accessor has 4 elements",
    ),
    "sparse values past their view": (
        {"values.gltf": gltf_tetrahedron(edit=sparse(4, values=(1, 0)))},
        "sparse values declares 4 elements of 12 bytes",
    ),
    "sparse indices past their view": (
        {"indices.gltf": gltf_tetrahedron(edit=sparse(4, indices=(1, 20, 5123)))},
        "sparse indices declares 4 elements of 2 bytes",
    ),
    "sparse indices wider than their view allows": (
        {"wide.gltf": gltf_tetrahedron(edit=sparse(4, indices=(1, 12, 5125)))},
        "sparse indices declares 4 elements of 4 bytes",
    ),
    "sparse indices of a signed type": (
        {"signed.gltf": gltf_tetrahedron(edit=sparse(1, indices=(1, 0, 5122)))},
        "component type 5122, not an unsigned",
    ),
    **{
        f"sparse count {shown}": (
            {"count.gltf": gltf_tetrahedron(edit=sparse(count))},
            "sparse without a count",
        )
        for shown, count in [("missing", None), ("-1", -1), ("1.5", 1.5)]
    },
    # The importer copies a sparse accessor's elements as one block, not by the view's stride.
    "sparse accessor on a view whose stride is shorter than its elements": (
        {
            "stride.gltf": gltf_tetrahedron(
                edit=both(
                    sparse(1, indices=(1, 0, 5123), values=(1, 0), accessor=1),
                    setting(["accessors", 1, "byteOffset"], 10),
                    setting(["bufferViews", 1, "byteStride"], 1),
                )
            )
        },
        "end at byte 34, past the 24 bytes",
    ),
    # The importer adds a view's offset and length in 64 bits that wrap; a binary file's first
    # buffer is its data chunk, listed or not.
    "buffer view whose end wraps at 64 bits, .glb": (
        {
            "wrap.glb": gltf_tetrahedron(
                binary=True,
                edit=both(
                    setting(["bufferViews", 0], {"buffer": 0, "byteOffset": 2**64 - 8, "byteLength": 56}),
                    lambda document: document.pop("buffers"),
                ),
            )
        },
        "its buffer view 0 ends at byte",
    ),
}


# ---- COLLADA index lists, which the importer reads number by number ----

EDGES = "0 1 0 2 0 3 1 2 1 3 2 3"

# Words the importer cannot read as an index: it appended 0 for ever at the first five, and read
# the last two as 0.
NOT_INDICES = ["1.5", "x", "#", "3e38", "-inf", "-1", "4294967296"]


def indexed_collada(primitive, word):
    """The tetrahedron, its second index in a <triangles>, <polylist> or <lines> (beside the
    triangles) replaced by `word`."""
    indices = TETRAHEDRON_INDICES.split()
    edges = EDGES.split()
    (edges if primitive == "lines" else indices)[1] = word
    elements = {
        "triangles": triangles(VERTEX_INPUT, " ".join(indices)),
        "polylist": polylist(f"{VERTEX_INPUT}{POLYGON_SIZES}<p>{' '.join(indices)}</p>"),
        "lines": triangles(VERTEX_INPUT) + f'<lines count="6">{VERTEX_INPUT}<p>{" ".join(edges)}</p></lines>',
    }
    return collada_tetrahedron(primitive=elements[primitive])


# ---- glTF accessors, read as the importer reads them ----


def accessor_member(key, value, accessor=0):
    """An edit that sets (or, for None, removes) a member of an accessor."""

    def edit(document):
        if value is None:
            document["accessors"][accessor].pop(key)
        else:
            document["accessors"][accessor][key] = value

    return edit


def strided_positions(edit):
    """The tetrahedron with its positions patched by a sparse block on a view of stride 12, then
    `edit` applied: the importer reads the block 12 bytes apart whatever the accessor declares."""
    return both(HONEST_SPARSE, setting(["bufferViews", 0, "byteStride"], 12), edit)


def no_type(document):
    document["accessors"][0]["tyHe"] = document["accessors"][0].pop("type")  # as the fuzzer wrote it


def sparse_normals(normal_type):
    """Normals from the positions' view (stride 12) as `normal_type` floats, patched by a sparse block."""

    def edit(document):
        document["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 2
        document["accessors"].append({"bufferView": 0, "componentType": 5126, "count": 4, "type": normal_type})
        document["bufferViews"][0]["byteStride"] = 12
        sparse(1, indices=(1, 2, 5123), values=(0, 24), accessor=2)(document)

    return edit


def morph_target(component_type):
    def edit(document):
        document["meshes"][0]["primitives"][0]["targets"] = [{"POSITION": 2}]
        document["meshes"][0]["weights"] = [0.0]
        document["accessors"].append({"bufferView": 0, "componentType": component_type, "count": 4, "type": "VEC3"})

    return edit


# name: (edit of the glTF tetrahedron, what the error says, or None where the file loads)
ACCESSOR_TYPES = {
    **{
        f"sparse positions of {shown}": (strided_positions(edit), reason)
        for shown, edit, reason in [
            ("SCALAR", accessor_member("type", "SCALAR"), "its accessor 0 holds positions as SCALAR of the component type 5126"),
            ("VEC2", accessor_member("type", "VEC2"), "holds positions as VEC2 of the component type 5126"),
            ("VEC3 shorts", accessor_member("componentType", 5122), "holds positions as VEC3 of the component type 5122"),
            ("VEC3 bytes", accessor_member("componentType", 5121), "holds positions as VEC3 of the component type 5121"),
            ("no type", no_type, "its accessor 0 has no type"),
            ("VEC3 floats", lambda document: None, None),
        ]
    },
    "positions of VEC4": (accessor_member("type", "VEC4"), "holds positions as VEC4"),
    "morph target positions of shorts": (morph_target(5122), "its accessor 2 holds positions as VEC3 of the component type 5122"),
    "morph target positions of floats": (morph_target(5126), None),
    "a type that is no text": (accessor_member("type", 3, accessor=1), "its accessor 1 has no type"),
    "an unknown type": (accessor_member("type", "VEC5", accessor=1), "its accessor 1 has the type 'VEC5', none of"),
    "no component type": (accessor_member("componentType", None, accessor=1), "its accessor 1 has no component type"),
    **{
        f"component type {value}": (accessor_member("componentType", value, accessor=1), f"has the component type {json.dumps(value)},")
        for value in [5124, -1, 2**31 + 5123, 5123.0, "5123"]
    },
    "sparse VEC2 normals on a view of stride 12": (
        sparse_normals("VEC2"),
        "its accessor 2 is sparse with elements of 8 bytes, which the importer reads 12 bytes apart",
    ),
    "sparse VEC3 normals on a view of stride 12": (sparse_normals("VEC3"), None),
}


# ---- Files of no triangle ----

POINTS_AND_LINES_OBJ = obj().split("f ")[0] + "l 1 2 3\np 4\n"

# name: (file name, content)
NO_TRIANGLE = {
    "OFF, no faces": ("empty.off", off(faces=[])),
    "OFF, points and lines": ("lines.off", "OFF\n4 3 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n2 0 1\n2 1 2\n1 3\n"),
    "binary STL, no triangles": ("empty.stl", binary_stl(faces=[])),
    "OBJ, points and lines": ("lines.obj", POINTS_AND_LINES_OBJ),
    "PLY, faces of two corners": ("lines.ply", ply_ascii(face_lines=["2 0 1", "2 1 2", "2 2 3", "1 3"])),
    "COLLADA, lines": ("lines.dae", collada_tetrahedron(primitive=f'<lines count="6">{VERTEX_INPUT}<p>{EDGES}</p></lines>')),
    **{
        f"glTF, {shown}": (f"{shown}.gltf", gltf_tetrahedron(edit=setting(["meshes", 0, "primitives", 0, "mode"], mode)))
        for shown, mode in [("points", 0), ("lines", 1)]
    },
}

SPARSE.update(
    {
        f"sparse positions of SCALAR on a view of stride 12, {container}": (files, "holds positions as SCALAR")
        for container, files in gltf_containers(strided_positions(accessor_member("type", "SCALAR"))).items()
    }
)
