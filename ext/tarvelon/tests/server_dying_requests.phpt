--TEST--
PHP's built-in web server: requests that die in tarv_run_transaction (a fatal error, the time limit, a destructor during the reply) or die after a request value tried to suspend its fiber in it, requests whose $reply a request value replaced, and requests under open_basedir leave the worker's resident size as it was
--FILE--
<?php
// The worker serves one script; ?mode= says how its request dies. Each
// request converts a configuration of 1,000 elements of 1 kB: were its maps
// lost, the worker would grow by about 1 MB a request.
$dir = sys_get_temp_dir() . '/tarv-server-' . getmypid();
mkdir($dir, 0700);
file_put_contents("$dir/router.php", <<<'PHP'
<?php
final class FatalText
{
    public function __toString(): string
    {
        trigger_error('the order cannot be described', E_USER_ERROR);
    }
}
final class EndlessText
{
    public function __toString(): string
    {
        for (;;) {
        }
    }
}
final class FatalDestructor
{
    public function __destruct()
    {
        trigger_error('the old reply cannot be released', E_USER_ERROR);
    }
}
final class SuspendingText
{
    public function __toString(): string
    {
        Fiber::suspend();
        return 'resumed';
    }
}
final class ReplyReplacingText
{
    public function __toString(): string
    {
        $GLOBALS['reply'] = new ArrayObject(['stale' => 'x']);
        return 'note';
    }
}

// The transaction runs in a fiber; a request value tries to suspend it. The
// fiber is kept, as a script's scheduler would keep it: one suspended and
// then released would be unwound by its destructor.
function run_in_fiber(array $config, array $request): string
{
    global $fiber;
    $fiber = new Fiber(function () use ($config, $request) {
        $reply = [];
        try {
            tarv_run_transaction($config, $request + ['description' => new SuspendingText()], $reply);
        } catch (FiberError $e) {
            return get_class($e) . ', ';
        }
    });
    $fiber->start();
    return $fiber->isTerminated() ? $fiber->getReturn() : 'suspended, ';
}

// Without a server URL the transaction fails at once, with _errorInfo.
$config = ['merchantID' => 'shop'];
for ($i = 0; $i < 1000; $i++) {
    $config["setting$i"] = str_repeat('v', 1024);
}
$request = ['amount' => '5.00'];
$reply = [];
switch ($_GET['mode']) {
    case 'fiber-fatal':
        echo run_in_fiber($config, $request);
        trigger_error('the shop gives up', E_USER_ERROR);
    case 'fiber-timeout':
        set_time_limit(1);
        echo run_in_fiber($config, $request);
        for (;;) {
        }
    case 'reply-replaced':
        $request['note'] = new ReplyReplacingText();
        break;
    case 'open_basedir':
        // The keys directory and a configuration file lie outside.
        ini_set('open_basedir', __DIR__);
        $config += ['targetAPIVersion' => '1.200', 'keysDirectory' => '/etc'];
        echo count(@tarv_load_config('/etc/os-release')), ' ';
        break;
    case 'fatal':
        $request['description'] = new FatalText();
        break;
    case 'timeout':
        set_time_limit(1);
        $request['description'] = new EndlessText();
        break;
    case 'destructor':
        $reply['_errorInfo'] = new FatalDestructor();
        break;
}
echo tarv_run_transaction($config, $request, $reply), ' ', $reply['_errorInfo'];
PHP);

function free_port(): int
{
    $socket = stream_socket_server('tcp://127.0.0.1:0');
    $port = (int)substr(strrchr(stream_socket_get_name($socket, false), ':'), 1);
    fclose($socket);
    return $port;
}

function fetch(int $port, string $mode): string
{
    $context = stream_context_create(['http' => ['ignore_errors' => true, 'timeout' => 30]]);
    $body = @file_get_contents("http://127.0.0.1:$port/?mode=$mode", false, $context);
    return $body === false ? '(no answer)' : $body;
}

function resident_kilobytes(int $pid): int
{
    preg_match('/^VmRSS:\s+(\d+) kB/m', file_get_contents("/proc/$pid/status"), $match);
    return (int)$match[1];
}

$port = free_port();
$server = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . getenv('TARV_PHP_EXTENSION'),
        '-d', 'display_errors=1', '-d', 'html_errors=0', '-S', "127.0.0.1:$port", "$dir/router.php"],
    [0 => ['file', '/dev/null', 'r'], 1 => ['file', '/dev/null', 'w'], 2 => ['file', '/dev/null', 'w']],
    $pipes);
register_shutdown_function(function () use ($server, $dir) {
    proc_terminate($server);
    proc_close($server);
    @unlink("$dir/router.php");
    @rmdir($dir);
});
$pid = proc_get_status($server)['pid'];
$deadline = microtime(true) + 20;
while (!($probe = @fsockopen('127.0.0.1', $port)) && microtime(true) < $deadline) {
    usleep(10000);
}
if (!$probe) {
    exit("the server did not start\n");
}
fclose($probe);

$rounds = ['fatal' => 40, 'timeout' => 5, 'destructor' => 40, 'fiber-fatal' => 40,
    'fiber-timeout' => 5, 'reply-replaced' => 40, 'open_basedir' => 40];
foreach ($rounds as $mode => $count) {
    // The first requests of a kind may still grow PHP's and malloc's pools.
    for ($i = 0; $i < 3; $i++) {
        fetch($port, $mode);
    }
    $before = resident_kilobytes($pid);
    for ($i = 0; $i < $count; $i++) {
        $answer = fetch($port, $mode);
    }
    $growth = resident_kilobytes($pid) - $before;
    // A lost configuration map alone is about 1,100 kB.
    $answer = preg_replace(['/ in \S+ on line \d+/', '/\s+/'], ['', ' '], trim(strip_tags($answer)));
    printf("%s: %s; %s\n", $mode, $answer,
        $growth < 2000 ? "no growth" : "grew by $growth kB in $count requests");
}
// The worker goes on serving.
echo fetch($port, 'none'), "\n";
?>
--EXPECT--
fatal: Fatal error: the order cannot be described; no growth
timeout: Fatal error: Maximum execution time of 1 second exceeded; no growth
destructor: Fatal error: the old reply cannot be released; no growth
fiber-fatal: FiberError, Fatal error: the shop gives up; no growth
fiber-timeout: FiberError, Fatal error: Maximum execution time of 1 second exceeded; no growth
reply-replaced: 1 targetAPIVersion or namespaceURI is required.; no growth
open_basedir: 0 1 Key's full path (/etc/shop.p12) is not within the paths allowed by open_basedir.; no growth
1 targetAPIVersion or namespaceURI is required.
