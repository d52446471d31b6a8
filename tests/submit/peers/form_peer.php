<?php
// Router script for PHP's built-in web server: a stand-in agency site for the submission tests.
// Every request is recorded as one JSON file in $RECORD_DIR (method, address, parsed fields,
// uploaded files with their bytes, raw body, request headers); the path chooses the answer.
$dir = getenv('RECORD_DIR');
$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);

function b64map($a) {
    $out = [];
    foreach ($a as $k => $v) {
        $out[base64_encode($k)] = is_array($v) ? array_map('base64_encode', $v) : base64_encode($v);
    }
    return $out;
}

$files = [];
foreach ($_FILES as $name => $f) {
    $files[base64_encode($name)] = [
        'name' => $f['name'],
        'type' => $f['type'],
        'error' => $f['error'],
        'bytes' => $f['error'] === 0 ? base64_encode(file_get_contents($f['tmp_name'])) : '',
    ];
}
$record = [
    'time' => microtime(true),
    'method' => $_SERVER['REQUEST_METHOD'],
    'path' => $path,
    'uri' => $_SERVER['REQUEST_URI'],
    'query' => $_SERVER['QUERY_STRING'] ?? '',
    'get' => b64map($_GET),
    'post' => b64map($_POST),
    'files' => $files,
    'body' => base64_encode(file_get_contents('php://input')),
    'headers' => getallheaders(),
];
$n = count(glob("$dir/*.json"));
// A unique name: with several workers two requests may count the same number.
file_put_contents(sprintf('%s/%04d-%s.json', $dir, $n, uniqid()), json_encode($record));

switch ($path) {
    case '/slow-token.php':
        // A slow agency: the token page takes ?ms= milliseconds.
        usleep(1000 * intval($_GET['ms'] ?? '500'));
        echo "<html><body><form>token=[Slow42] <input name=sid></form></body></html>";
        break;
    case '/status.php':
        // Any status the test names, with its standard reason phrase.
        http_response_code(intval($_GET['code'] ?? '500'));
        echo "<html>status page</html>";
        break;
    case '/loop.php':
        // Relocates to itself for ever.
        header('Location: /loop.php?n=' . (intval($_GET['n'] ?? '0') + 1), true, 302);
        echo "again";
        break;
    case '/endless.php':
        // Streams without end (stops by itself after ?s= seconds, so no test can leave it running).
        $until = microtime(true) + intval($_GET['s'] ?? '30');
        $chunk = str_repeat("endless stream ", 4096);
        while (microtime(true) < $until && !connection_aborted()) {
            echo $chunk;
            flush();
        }
        break;
    case '/trickle.php':
        // Sends one byte, then nothing for ?s= seconds.
        echo "<";
        flush();
        sleep(intval($_GET['s'] ?? '10'));
        echo "html>late</html>";
        break;
    case '/token.php':
        echo "<html><body><form>token=[Xy12Z9-rest] <input name=sid></form></body></html>";
        break;
    case '/visit.php':
        setcookie('visited', 'yes');
        echo "<html>welcome</html>";
        break;
    case '/job-relocation.php':
        // The built-in server closes every connection, so this answer carries "Connection: close".
        header('Location: /form.php?after=relocation', true, 302);
        echo "moved";
        break;
    case '/client-relocation.php':
        header('Location: /form.php?after=see-other', true, 303);
        echo "see other";
        break;
    case '/missing.php':
        http_response_code(404);
        echo "<html>Not here</html>";
        break;
    case '/broken.php':
        http_response_code(500);
        echo "broken";
        break;
    case '/big.php':
        echo str_repeat("0123456789", 20000);
        break;
    case '/form-again.php':
        // A site that sends its form back (e.g. a field it did not like), with the fields sent.
        echo "<html><body><p>Registration</p><form method=post action=form-again.php>";
        foreach (array_keys($_POST + $_GET) as $name) {
            echo "<input name=\"" . htmlspecialchars($name) . "\" value=\"\">";
        }
        echo "<input type=submit></form></body></html>";
        break;
    case '/required.php':
        echo "<html><body><p class=error>The field E-mail is required.</p></body></html>";
        break;
    case '/busy.php':
        // Busy once: the first request gets 503 with Retry-After, later ones are accepted.
        if (count(glob("$dir/busy.flag")) === 0) {
            touch("$dir/busy.flag");
            header('Retry-After: ' . ($_GET['after'] ?? '1'), true, 503);
            echo "busy";
        } else {
            echo "<html>Thank you for registering</html>";
        }
        break;
    case '/busy-long.php':
        header('Retry-After: 500', true, 503);
        echo "come back much later";
        break;
    case '/too-many.php':
        header('Retry-After: 1', true, 429);
        echo "slow down";
        break;
    case '/slow.php':
        // A slow agency: answers after ?ms= milliseconds or ?s= seconds (half a second without).
        $ms = isset($_GET['ms']) ? intval($_GET['ms']) : (int)(1000 * (float)($_GET['s'] ?? '0.5'));
        usleep(1000 * $ms);
        echo "<html>Thank you for registering (slowly)</html>";
        break;
    default:
        echo "<html>Thank you for registering</html>";
}
