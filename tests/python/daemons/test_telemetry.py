import json

import pytest

from daemon_support import TelemetryService, finish, free_port, make_certificates, start_daemon

# Past 512 KiB, so the uploader does not wait for the log to be quiet for a minute.
RECORDS = [{"planner": "p", "index": index, "padding": "x" * 1000} for index in range(600)]
LOG = "".join(json.dumps(record) + "\n" for record in RECORDS).encode()


@pytest.fixture
def certificates(tmp_path_factory):
    return make_certificates(tmp_path_factory.mktemp("certificates"), ["localhost", "127.0.0.1"])


@pytest.fixture
def service(certificates):
    ca, certificate, key = certificates
    service = TelemetryService(certificate, key)
    yield service
    service.close()


def upload(directory, host, ca=None):
    """The uploader's result. One that waited for the log to be quiet (a minute) would outlast
    finish's time limit."""
    env = {"SSL_CERT_FILE": str(ca)} if ca else {}
    if host is not None:
        env["KESTRO_TELEMETRY_HOST"] = host
    result, stdout = finish(start_daemon("start_telemetry_daemon", directory, env=env))
    assert stdout == b""  # the uploader logs nothing
    return result


def test_upload_sends_complete_lines_and_removes_them(tmp_path, service, certificates):
    log = tmp_path / "telemetry.log"
    log.write_bytes(LOG + b'{"unfinished')
    service.during_request = lambda: log.open("ab").write(b'": 1}\n{"later": 2}\n')

    assert upload(tmp_path, f"localhost:{service.port}", certificates[0]) == 0
    [(method, path, headers, body)] = service.requests
    assert (method, path) == ("PUT", "/v1/log/plan")
    assert headers["Content-Type"] == "application/json"
    assert json.loads(body) == RECORDS
    assert body == b"[" + LOG.strip().replace(b"\n", b",") + b"]"
    assert log.read_bytes() == b'{"unfinished": 1}\n{"later": 2}\n'
    assert (tmp_path / "telemetry.pid").exists()


@pytest.mark.parametrize("status", [201, 204, 301, 500])
def test_any_answer_but_200_keeps_the_log(tmp_path, service, certificates, status):
    service.status = status
    (tmp_path / "telemetry.log").write_bytes(LOG)
    assert upload(tmp_path, f"localhost:{service.port}", certificates[0]) == -1
    assert len(service.requests) == 1
    assert (tmp_path / "telemetry.log").read_bytes() == LOG


def test_certificate_is_verified(tmp_path, certificates):
    ca, _, _ = certificates
    other = make_certificates(tmp_path, ["telemetry.example"])
    (tmp_path / "log-dir").mkdir()
    (tmp_path / "log-dir" / "telemetry.log").write_bytes(LOG)
    # Signed by a CA the uploader trusts, but for another host name.
    wrong_name = TelemetryService(*other[1:])
    try:
        assert upload(tmp_path / "log-dir", f"localhost:{wrong_name.port}", other[0]) == -1
        # The right name, but a CA the uploader does not trust.
        right_name = TelemetryService(*certificates[1:])
        try:
            assert upload(tmp_path / "log-dir", f"localhost:{right_name.port}", other[0]) == -1
            assert right_name.requests == []
        finally:
            right_name.close()
    finally:
        wrong_name.close()
    assert wrong_name.requests == []
    assert (tmp_path / "log-dir" / "telemetry.log").read_bytes() == LOG


@pytest.mark.parametrize("host", [None, "", "https://localhost/v1"])
def test_without_a_service_nothing_is_sent(tmp_path, host):
    (tmp_path / "telemetry.log").write_bytes(LOG)
    assert upload(tmp_path, host) == -1
    assert (tmp_path / "telemetry.log").read_bytes() == LOG


def test_unreachable_service_keeps_the_log(tmp_path, certificates):
    (tmp_path / "telemetry.log").write_bytes(LOG)
    assert upload(tmp_path, f"127.0.0.1:{free_port()}", certificates[0]) == -1
    assert (tmp_path / "telemetry.log").read_bytes() == LOG
