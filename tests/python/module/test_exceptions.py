import pytest

import kestro
import kestro.exceptions
from kestro.exceptions import KestroLoadProjectError


def test_types_and_submodule():
    error = kestro.exceptions.KestroError
    assert kestro.KestroError is error
    assert issubclass(KestroLoadProjectError, error) and issubclass(error, Exception)
    assert error.__bases__ == (Exception,) and KestroLoadProjectError.__bases__ == (error,)
    for cls, name in ((error, "KestroError"), (KestroLoadProjectError, "KestroLoadProjectError")):
        assert (cls.__module__, cls.__name__, cls.__doc__) == ("kestro.exceptions", name, None)
    assert kestro.exceptions.__doc__ == "Exceptions sub-module of the Kestro Library."


@pytest.mark.parametrize(
    "category, message, text",
    [
        (
            "frame",
            "Euler angles and quaternion input is conflicting.",
            "\n[kestro.exception.frame]\n\tEuler angles and quaternion input is conflicting.\n",
        ),
        ("", "", "\n[kestro.exception.]\n\t\n"),
        ("ünï", "a\nb", "\n[kestro.exception.ünï]\n\ta\nb\n"),
    ],
)
def test_library_error_arrives_with_its_text(throw_probe, category, message, text):
    with pytest.raises(kestro.KestroError) as caught:
        throw_probe.kestro_error(category, message)
    assert type(caught.value) is kestro.KestroError
    assert caught.value.args == (text,) and str(caught.value) == text


def test_load_project_error_keeps_its_type_and_is_a_kestro_error(throw_probe):
    with pytest.raises(KestroLoadProjectError) as caught:
        throw_probe.load_project_error("project", "not found")
    assert str(caught.value) == "\n[kestro.exception.project]\n\tnot found\n"
    try:
        throw_probe.load_project_error("project", "again")
    except kestro.KestroError as error:
        assert type(error) is KestroLoadProjectError


def test_invalid_utf8_message_still_reaches_python(throw_probe):
    with pytest.raises(kestro.KestroError) as caught:
        throw_probe.kestro_error_bytes(b"bad \xff byte")
    assert caught.value.args == ("\n[kestro.exception.bytes]\n\tbad \ufffd byte\n",)


def test_other_native_errors_keep_the_standard_mapping(throw_probe):
    with pytest.raises(RuntimeError, match="^plain$") as caught:
        throw_probe.runtime_error("plain")
    assert not isinstance(caught.value, kestro.KestroError)
