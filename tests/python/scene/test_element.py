import gc
import weakref

import pytest

import kestro


@pytest.fixture
def element(element_probe):
    return element_probe.make_tagged("table", ["Fixed", "color=Red", "weight=12kg"])


def test_element_has_no_constructor():
    with pytest.raises(TypeError) as error:
        kestro.Element()
    assert str(error.value) == "kestro.Element: No constructor defined!"


def test_subclasses_inherit_the_members(element_probe, element):
    assert isinstance(element, kestro.Element) and type(element).__name__ == "Tagged"
    plain = element_probe.make_element()
    assert type(plain) is kestro.Element
    assert plain.name == "" and plain.tags == [] and plain.origin.matrix == kestro.Frame().matrix


def test_name_is_utf8_text(element):
    assert element.name == "table"
    element.name = "Tisch für Schrauben ✓"
    assert element.name == "Tisch für Schrauben ✓"
    with pytest.raises(TypeError):
        element.name = None


def test_origin_is_a_view_into_the_element(element_probe, element):
    view = element.origin
    element.origin = kestro.Frame(x=1.0)
    assert view.translation == [1.0, 0.0, 0.0]
    assert element_probe.origin_matrix(element) == view.matrix
    assert (view * kestro.Frame(y=2.0)).translation == [1.0, 2.0, 0.0]
    with pytest.raises(TypeError):
        element.origin = None
    with pytest.raises(TypeError):
        element.origin = [1.0] * 16


def test_origin_keeps_its_element_alive(element_probe):
    element = element_probe.make_tagged("table", [])
    alive = weakref.ref(element)
    view = element.origin
    del element
    gc.collect()
    assert alive() is not None and alive().name == "table"
    del view
    gc.collect()
    assert alive() is None


def test_origin_setter_copies_the_frame(element):
    frame = kestro.Frame(1, 2, 3, c=0.5)
    element.origin = frame
    assert element.origin is not frame
    assert element.origin.matrix == frame.matrix


def test_tags_are_copied_both_ways(element):
    tags = element.tags
    tags.append("x")
    assert element.tags == ["Fixed", "color=Red", "weight=12kg"]
    element.tags = ("a", "b=1")
    assert element.tags == ["a", "b=1"]
    element.tags = []
    assert element.tags == []


@pytest.mark.parametrize("tags", ["ab", ["a", 1], None, ["a", None]])
def test_tags_take_a_sequence_of_text_only(element, tags):
    with pytest.raises(TypeError):
        element.tags = tags
    assert element.tags == ["Fixed", "color=Red", "weight=12kg"]


@pytest.mark.parametrize(
    "tag, present, parameter",
    [
        ("fixed", True, None),
        ("FIXED", True, None),
        ("fix", False, None),
        ("color", False, "Red"),
        ("COLOR", False, "Red"),
        ("color=red", True, None),
        ("weight", False, "12kg"),
        ("", False, None),
    ],
)
def test_tags_and_parameters_ignore_case(element, tag, present, parameter):
    assert element.has_tag(tag) is present
    assert element.get_parameter(tag) == parameter


def test_element_texts():
    Element = kestro.Element
    assert Element.__doc__ == (
        "The base element of a scene\n\nThe Element struct represents the base element of a scene, such as a\nrobot, "
        "camera, or obstacle. It contains a name, pose, and tags that\ncan be used to identify and categorize the "
        "element."
    )
    assert Element.name.__doc__ == "The unique name of the element, for display and identification."
    assert (
        Element.origin.__doc__ == 'Pose of the element, relative to the parent. Is called "base" for\nrobots in Lumeno.'
    )
    assert Element.tags.__doc__ == "Given tags of the element, might be with a parameter `param=value`."
    assert Element.origin.fget.__doc__.endswith("-> kestro.Frame\n")
    assert Element.has_tag.__doc__ == (
        "has_tag(self: kestro.Element, tag: str) -> bool\n\nChecks whether a tag is present on the element. Tags are "
        "case-\ninsensitive.\n\nParameter ``tag``:\n    The tag to check for.\n\nReturns:\n    bool True if the tag is "
        "present, false otherwise.\n"
    )
    assert Element.get_parameter.__doc__ == (
        "get_parameter(self: kestro.Element, tag: str) -> Optional[str]\n\nReads the value of a tag parameter "
        "`param=value`. Tags are case-\ninsensitive.\n\nParameter ``tag``:\n    The tag to read the parameter from.\n\n"
        "Returns:\n    std::optional<std::string> The value of the parameter if it\n    exists, std::nullopt otherwise.\n"
    )
    assert [n for n in Element.__dict__ if not n.startswith("__")] == [
        "_pybind11_conduit_v1_",
        "name",
        "origin",
        "tags",
        "has_tag",
        "get_parameter",
    ]
