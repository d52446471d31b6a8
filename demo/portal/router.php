<?php
// Router of the Hirelark demo portal, run by PHP's built-in web server:
//
//   php -d enable_post_data_reading=0 -S 127.0.0.1:PORT router.php
//
// It plays the agencies of the demo database: registration forms reached by GET, URL-encoded POST
// and multipart upload, a token page for the forms that fetch a token first, a welcome page that
// sets a cookie and a session for the forms that want a visit first, and an old form address that
// relocates to the new one. Every request to a form is recorded as one JSON file in
// $HIRELARK_PORTAL_DATA/web (method, address, headers, the fields in the order sent with repeats
// kept, uploaded files with size and SHA-256, the raw body, whether the token was one this portal
// issued and whether the agency's welcome page was visited before). /received lists what arrived,
// web submissions and the mails recorded by smtp_server.py in $HIRELARK_PORTAL_DATA/mail.
//
// The body is read raw (enable_post_data_reading=0) so that it can be recorded as sent; URL-encoded
// and multipart bodies are then taken apart here.

$data = getenv('HIRELARK_PORTAL_DATA') ?: __DIR__ . '/data';
foreach (['web', 'web/files', 'tokens', 'visits', 'mail'] as $dir) {
    if (!is_dir("$data/$dir")) {
        @mkdir("$data/$dir", 0777, true);
    }
}

$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);

function h($text) { return htmlspecialchars((string)$text, ENT_QUOTES, 'UTF-8'); }

// Stored texts of the program are Windows-1250; anything that is not UTF-8 is shown converted.
function text_of($bytes) {
    if (preg_match('//u', $bytes)) {
        return $bytes;
    }
    $converted = @iconv('WINDOWS-1250', 'UTF-8//IGNORE', $bytes);
    return $converted === false ? bin2hex($bytes) : $converted;
}

function url_pairs($text) {
    $pairs = [];
    if ($text === '' || $text === null) {
        return $pairs;
    }
    foreach (explode('&', $text) as $part) {
        $eq = strpos($part, '=');
        $name = $eq === false ? $part : substr($part, 0, $eq);
        $value = $eq === false ? '' : substr($part, $eq + 1);
        $pairs[] = ['name' => text_of(urldecode($name)), 'value' => text_of(urldecode($value))];
    }
    return $pairs;
}

function multipart_parts($body, $boundary, $data) {
    $fields = [];
    $files = [];
    $delimiter = "--" . $boundary;
    $chunks = explode($delimiter, $body);
    array_shift($chunks);  // the preamble
    foreach ($chunks as $chunk) {
        if (strncmp($chunk, "--", 2) === 0) {
            break;  // closing delimiter
        }
        $chunk = preg_replace('/^\r\n/', '', $chunk);
        $split = strpos($chunk, "\r\n\r\n");
        if ($split === false) {
            continue;
        }
        $head = substr($chunk, 0, $split);
        $content = substr($chunk, $split + 4);
        if (substr($content, -2) === "\r\n") {
            $content = substr($content, 0, -2);
        }
        preg_match('/name="([^"]*)"/i', $head, $name);
        $type = preg_match('/^Content-Type:\s*(.+)$/mi', $head, $t) ? trim($t[1]) : null;
        if (preg_match('/filename="([^"]*)"/i', $head, $file)) {
            $sha = hash('sha256', $content);
            file_put_contents("$data/web/files/$sha", $content);
            $files[] = ['field' => text_of($name[1] ?? ''), 'filename' => text_of($file[1]), 'content_type' => $type,
                        'size' => strlen($content), 'sha256' => $sha, 'stored_as' => "web/files/$sha"];
        } else {
            $fields[] = ['name' => text_of($name[1] ?? ''), 'value' => text_of($content)];
        }
    }
    return [$fields, $files];
}

function record_submission($data, $agency, $endpoint, $extra = []) {
    $raw = file_get_contents('php://input');
    $contentType = $_SERVER['CONTENT_TYPE'] ?? ($_SERVER['HTTP_CONTENT_TYPE'] ?? '');
    $query = $_SERVER['QUERY_STRING'] ?? '';
    $fields = url_pairs($query);
    $files = [];
    if (stripos($contentType, 'multipart/form-data') === 0 && preg_match('/boundary=("?)([^";]+)\1/i', $contentType, $b)) {
        [$bodyFields, $files] = multipart_parts($raw, $b[2], $data);
        $fields = array_merge($fields, $bodyFields);
    } elseif ($raw !== '') {
        $fields = array_merge($fields, url_pairs($raw));
    }
    $token = null;
    foreach ($fields as $f) {
        if ($f['name'] === 'csrf') {
            $token = $f['value'];
        }
    }
    if ($token === null && preg_match('/csrf=?([A-Za-z0-9]+)/', $query, $t)) {
        $token = $t[1];
    }
    $record = [
        'time' => date('c'),
        'agency' => $agency,
        'endpoint' => $endpoint,
        'method' => $_SERVER['REQUEST_METHOD'],
        'uri' => $_SERVER['REQUEST_URI'],
        'headers' => function_exists('getallheaders') ? getallheaders() : [],
        'cookies' => $_COOKIE,
        'content_type' => $contentType,
        'fields' => $fields,
        'files' => $files,
        'raw_body_size' => strlen($raw),
        'raw_body_sha256' => hash('sha256', $raw),
        'raw_body' => preg_match('//u', $raw) ? $raw : null,
        'raw_body_base64' => preg_match('//u', $raw) ? null : base64_encode($raw),
        'token' => $token === null ? null : ['value' => $token, 'issued_here' => is_file("$data/tokens/$agency-$token")],
        'visited_welcome_page_before' => is_file("$data/visits/$agency"),
    ] + $extra;
    $name = sprintf('%s-%06d-%s.json', date('Ymd-His'), (int)(microtime(true) * 1e6) % 1000000, $agency);
    file_put_contents("$data/web/$name", json_encode($record, JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE));
    return $record;
}

function page($title, $body) {
    header('Content-Type: text/html; charset=utf-8');
    echo "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" . h($title) . "</title>"
        . "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}td,th{border:1px solid #ccc;"
        . "padding:4px 8px;vertical-align:top;text-align:left}pre{margin:0;white-space:pre-wrap}</style></head><body>"
        . "<h1>" . h($title) . "</h1>$body</body></html>";
}

function received_page($data) {
    $web = glob("$data/web/*.json") ?: [];
    $mail = glob("$data/mail/*.json") ?: [];
    rsort($web);
    rsort($mail);
    $out = "<p>Data folder: <code>" . h($data) . "</code> (JSON at <a href=\"/received.json\">/received.json</a>)</p>";
    $out .= "<h2>Web submissions (" . count($web) . ")</h2><table><tr><th>Time</th><th>Agency</th><th>Request</th><th>Fields</th><th>Files</th><th>Token / visit</th></tr>";
    foreach ($web as $file) {
        $r = json_decode(file_get_contents($file), true);
        $fields = implode("\n", array_map(fn($f) => $f['name'] . ' = ' . $f['value'], $r['fields'] ?? []));
        $files = implode("\n", array_map(fn($f) => $f['filename'] . ' (' . $f['size'] . ' bytes, ' . $f['content_type'] . ')', $r['files'] ?? []));
        $token = $r['token'] ? ('token ' . ($r['token']['issued_here'] ? 'valid' : 'NOT issued here')) : '';
        $visit = $r['visited_welcome_page_before'] ? 'visited first' : '';
        $out .= '<tr><td>' . h($r['time']) . '</td><td>' . h($r['agency']) . '</td><td>' . h($r['method'] . ' ' . $r['uri'])
            . '</td><td><pre>' . h($fields) . '</pre></td><td><pre>' . h($files) . '</pre></td><td>' . h(trim("$token $visit")) . '</td></tr>';
    }
    $out .= "</table><h2>Mails (" . count($mail) . ")</h2><table><tr><th>Time</th><th>Login</th><th>From</th><th>To</th><th>Subject</th><th>Parts</th></tr>";
    foreach ($mail as $file) {
        $m = json_decode(file_get_contents($file), true);
        $parts = implode("\n", array_map(fn($p) => $p['content_type'] . ($p['filename'] ? ' ' . $p['filename'] : '') . ' (' . $p['size'] . ' bytes)', $m['parts'] ?? []));
        $out .= '<tr><td>' . h($m['time']) . '</td><td>' . h($m['login']) . '</td><td>' . h($m['mail_from']) . '</td><td>'
            . h(implode(', ', $m['rcpt_tos'])) . '</td><td>' . h($m['subject']) . '</td><td><pre>' . h($parts) . '</pre></td></tr>';
    }
    page('Received by the Hirelark demo portal', $out . '</table>');
}

if ($path === '/' || $path === '/received') {
    received_page($data);
    return true;
}
if ($path === '/received.json') {
    $all = ['web' => [], 'mail' => []];
    foreach (['web', 'mail'] as $kind) {
        foreach (glob("$data/$kind/*.json") ?: [] as $file) {
            $all[$kind][] = json_decode(file_get_contents($file), true);
        }
    }
    header('Content-Type: application/json');
    echo json_encode($all, JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE);
    return true;
}
if ($path === '/health') {
    echo "ok\n";
    return true;
}

if (!preg_match('#^/agency/([a-z0-9-]+)/([a-z-]+)$#', $path, $m)) {
    http_response_code(404);
    page('Not found', '<p>This demo portal has no page ' . h($path) . '.</p>');
    return true;
}
[$all, $agency, $endpoint] = $m;

switch ($endpoint) {
    case 'token-page':
        $token = bin2hex(random_bytes(8));
        touch("$data/tokens/$agency-$token");
        page("Register with $agency", "<form method=\"post\" action=\"/agency/$agency/apply\">"
            . "<input type=\"hidden\" name=\"csrf\" value=\"$token\"><p>Fill in the form.</p></form>");
        break;
    case 'welcome':
        session_start();
        $_SESSION['welcomed'] = true;
        setcookie('visited', '1', ['path' => '/', 'httponly' => true]);
        file_put_contents("$data/visits/$agency", date('c') . "\n", FILE_APPEND);
        page("Welcome to $agency", '<p>Thank you for visiting. Our registration form is <a href="apply">here</a>.</p>');
        break;
    case 'old-form':
        // The form moved: a relocation that the submission follows itself (PHP adds Connection: close).
        record_submission($data, $agency, $endpoint, ['relocated_to' => "/agency/$agency/apply"]);
        header("Location: /agency/$agency/apply", true, 302);
        page('Moved', "<p>The form has moved to <a href=\"/agency/$agency/apply\">a new address</a>.</p>");
        break;
    case 'register':
    case 'apply':
    case 'upload':
    case 'jobs':
        $r = record_submission($data, $agency, $endpoint);
        $name = '';
        foreach ($r['fields'] as $f) {
            if ($f['name'] === 'name') {
                $name = $f['value'];
            }
        }
        page("Thank you", '<p>' . h($agency) . ' has received your registration' . ($name !== '' ? ', ' . h($name) : '')
            . '.</p><p>' . count($r['fields']) . ' fields and ' . count($r['files']) . ' files arrived.</p>');
        break;
    default:
        http_response_code(404);
        page('Not found', '<p>This agency has no page ' . h($endpoint) . '.</p>');
}
return true;
