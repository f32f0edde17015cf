<?php
// A request the gateway refuses: it is signed with a key file whose
// certificate the gateway does not know, so the answer is a SOAP fault and
// the reply holds the fault's code, text and document.
require __DIR__ . '/show_reply.php';

$config = example_config($argv);
$config[TARV_C_KEY_FILENAME] = 'unknownMerchant.p12';
$request = [
    'merchantReferenceCode' => 'order-1003',
    'authorizeService_run' => 'true',
    'cardNumber' => '4111111111111111',
    'cardExpirationMonth' => '12',
    'cardExpirationYear' => '2031',
    'amount' => '15.00',
    'currency' => 'EUR',
];
$reply = [];
$status = tarv_run_transaction($config, $request, $reply);
show_reply('Request signed with an unknown key', $status, $reply);
